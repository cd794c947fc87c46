/*
 * Hands out byte ranges of a disk file, or of a zeroed block of memory, as spans through one
 * mapping interface. An opened file's handle passes to a Win32Mapping, which closes it when
 * destroyed. That mapping holds at most one view, and a request outside it replaces the view, so
 * spans from earlier calls are then dead. Scratch spans last as long as their mapping.
 */
#include "platform/win32/Win32MappedFile.h"

#include <windows.h>

#include <cstdint>
#include <new>
#include <vector>

#include "platform/win32/WideText.h"

namespace callvane {
namespace {

class Win32Mapping : public MappedFile::Mapping {
 public:
  Win32Mapping(HANDLE file, bool writable) : file_(file), writable_(writable) {}
  ~Win32Mapping() override {
    unmap();
    CloseHandle(file_);
  }
  Win32Mapping(const Win32Mapping&) = delete;
  Win32Mapping& operator=(const Win32Mapping&) = delete;

  std::uint64_t size() const override {
    LARGE_INTEGER size{};
    // A failed query counts as an empty file, so map then refuses every range but the empty one at
    // offset 0.
    if (!GetFileSizeEx(file_, &size)) return 0;
    return static_cast<std::uint64_t>(size.QuadPart);
  }

  std::optional<std::span<std::uint8_t>> map(std::uint64_t offset, std::uint64_t length) override {
    // Checked against the length now, so a file that changed since it was opened fails here.
    const std::uint64_t file_size = size();
    // Subtracting after the offset check cannot wrap, while offset + length could. With 100 bytes,
    // offset 90 and length 20 fail because 20 > 10.
    if (offset > file_size || length > file_size - offset) return std::nullopt;
    // Answered before any mapping, since Windows cannot map an empty file.
    if (length == 0) return std::span<std::uint8_t>();
    if (view_ == nullptr || offset < view_start_ || offset + length > view_start_ + view_length_) {
      unmap();
      // A view must start on an aligned offset. Were the alignment 65536, offset 70000 would give
      // start 65536, and the span would begin 4464 bytes into the view.
      const std::uint64_t start = offset - offset % MappedFile::kViewAlignment;
      // The view runs to the end of the file, so reading forward reuses it and only a step back
      // before its start maps again.
      const std::uint64_t view_length = file_size - start;
      if (view_length > SIZE_MAX) return std::nullopt;
      section_ =
          CreateFileMappingW(file_, nullptr, writable_ ? PAGE_READWRITE : PAGE_READONLY, 0, 0, nullptr);
      if (section_ == nullptr) return std::nullopt;
      void* p = MapViewOfFile(section_, writable_ ? FILE_MAP_READ | FILE_MAP_WRITE : FILE_MAP_READ,
                              static_cast<DWORD>(start >> 32), static_cast<DWORD>(start & 0xFFFFFFFFu),
                              static_cast<SIZE_T>(view_length));
      if (p == nullptr) {
        unmap();
        return std::nullopt;
      }
      view_ = static_cast<std::uint8_t*>(p);
      view_start_ = start;
      view_length_ = view_length;
    }
    return std::span<std::uint8_t>(view_ + (offset - view_start_), static_cast<std::size_t>(length));
  }

  bool faulted() const override { return false; }

 private:
  // The start and length may stay stale: map tests view_ for null before it reads them.
  void unmap() {
    if (view_ != nullptr) UnmapViewOfFile(view_);
    if (section_ != nullptr) CloseHandle(section_);
    view_ = nullptr;
    section_ = nullptr;
  }

  HANDLE file_;
  bool writable_;
  HANDLE section_ = nullptr;
  std::uint8_t* view_ = nullptr;
  std::uint64_t view_start_ = 0;
  std::uint64_t view_length_ = 0;
};

// Decoding room in committed memory; nothing of it reaches a file.
class ScratchMapping : public MappedFile::Mapping {
 public:
  explicit ScratchMapping(std::uint64_t size) : bytes_(static_cast<std::size_t>(size)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::optional<std::span<std::uint8_t>> map(std::uint64_t offset, std::uint64_t length) override {
    if (offset > bytes_.size() || length > bytes_.size() - offset) return std::nullopt;
    return std::span<std::uint8_t>(bytes_.data() + offset, static_cast<std::size_t>(length));
  }
  bool faulted() const override { return false; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// A plain file on disk: not a folder, not a link, not a device.
bool IsRegularFile(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info)) return false;
  return (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

}  // namespace

std::unique_ptr<MappedFile::Mapping> Win32MappedFile::openReadOnly(const std::string& path) {
  HANDLE file = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  if (!IsRegularFile(file)) {
    // No mapping owns the handle yet, so it is closed here.
    CloseHandle(file);
    return nullptr;
  }
  return std::make_unique<Win32Mapping>(file, false);
}

std::unique_ptr<MappedFile::Mapping> Win32MappedFile::scratch(std::uint64_t size) {
  // Where size_t has 32 bits, ScratchMapping's cast would turn 4 GiB + 1 into 1 byte.
  if (size > SIZE_MAX) return nullptr;
  try {
    return std::make_unique<ScratchMapping>(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace callvane
