#include "platform/win32/Win32OutputFolders.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/win32/WideText.h"

// After the program's headers: the system's macros share their names.
#include <windows.h>
#include <winioctl.h>
#include <winternl.h>

namespace callvane {
namespace {

constexpr NTSTATUS kNameNotFound = static_cast<NTSTATUS>(0xC0000034);
constexpr NTSTATUS kNameCollision = static_cast<NTSTATUS>(0xC0000035);
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr int kTemporaryAttempts = 100;

// Opens `name` inside the folder `root` (never a path: one step), as itself when it is a
// reparse point. STATUS_SUCCESS or the reason.
NTSTATUS OpenInFolder(HANDLE root, const std::wstring& name, ACCESS_MASK access, ULONG share,
                      ULONG disposition, ULONG options, HANDLE& out) {
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t*>(name.c_str());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, root, nullptr);
  IO_STATUS_BLOCK io{};
  out = nullptr;
  const NTSTATUS status =
      NtCreateFile(&out, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
                   disposition, options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
  if (!NT_SUCCESS(status)) out = nullptr;
  return status;
}

DWORD AttributesOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(handle, &info) ? info.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

bool IsReparsePoint(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// What has `name` in `root` is a link or junction.
bool NamesAReparsePoint(HANDLE root, const std::wstring& name) {
  HANDLE h = nullptr;
  if (!NT_SUCCESS(OpenInFolder(root, name, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, 0, h))) return false;
  const bool link = IsReparsePoint(AttributesOf(h));
  CloseHandle(h);
  return link;
}

// A local date-time as the system's UTC file time, with the daylight-saving rule of that
// date; false when it has no such time (before 1601).
bool ToFileTime(const LocalDateTime& local, FILETIME& out) {
  SYSTEMTIME wall{};
  wall.wYear = static_cast<WORD>(local.year);
  wall.wMonth = static_cast<WORD>(local.month);
  wall.wDay = static_cast<WORD>(local.day);
  wall.wHour = static_cast<WORD>(local.hour);
  wall.wMinute = static_cast<WORD>(local.minute);
  wall.wSecond = static_cast<WORD>(local.second);
  SYSTEMTIME utc{};
  if (local.year < 1601 || local.year > 30827) return false;
  return TzSpecificLocalTimeToSystemTime(nullptr, &wall, &utc) && SystemTimeToFileTime(&utc, &out);
}

class Win32File : public OutputFolders::File {
 public:
  Win32File(HANDLE folder, HANDLE file, std::wstring name)
      : folder_(folder), file_(file), name_(std::move(name)) {}
  ~Win32File() override { discard(); }
  Win32File(const Win32File&) = delete;
  Win32File& operator=(const Win32File&) = delete;

  bool write(std::span<const std::uint8_t> bytes) override {
    while (!bytes.empty()) {
      const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 24));
      DWORD wrote = 0;
      if (!WriteFile(file_, bytes.data(), piece, &wrote, nullptr) || wrote == 0) return false;
      bytes = bytes.subspan(wrote);
      written_ += wrote;
    }
    return true;
  }

  bool commit(std::uint64_t size, const LocalDateTime& modified) override {
    bool ok = file_ != nullptr;
    if (ok && size != written_) {
      // Zeros past the data take no room where the volume can leave them out.
      DWORD ignored = 0;
      if (size > written_)
        DeviceIoControl(file_, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
      FILE_END_OF_FILE_INFO end{};
      end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
      ok = SetFileInformationByHandle(file_, FileEndOfFileInfo, &end, sizeof end) != FALSE;
    }
    FILETIME written{};
    if (ok && ToFileTime(modified, written)) {
      FILETIME now{};
      GetSystemTimeAsFileTime(&now);
      ok = SetFileTime(file_, nullptr, &now, &written) != FALSE;
    }
    if (ok) ok = renameInFolder();
    if (!ok) {
      discard();
      return false;
    }
    committed_ = true;
    CloseHandle(file_);
    file_ = nullptr;
    return true;
  }

 private:
  // Renames the open file to its final name in the same folder, replacing an older file.
  // Through the file's handle and relative to the folder's: no path is read again.
  bool renameInFolder() {
    const std::size_t bytes = name_.size() * sizeof(wchar_t);
    std::string buffer(offsetof(FILE_RENAME_INFORMATION, FileName) + bytes + sizeof(wchar_t), '\0');
    auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = folder_;
    info->FileNameLength = static_cast<ULONG>(bytes);
    std::memcpy(info->FileName, name_.data(), bytes);
    IO_STATUS_BLOCK io{};
    return NT_SUCCESS(
        NtSetInformationFile(file_, &io, info, static_cast<ULONG>(buffer.size()), FileRenameInformation));
  }

  void discard() {
    if (committed_ || file_ == nullptr) return;
    // Deleted through the handle: the file removed is the one this wrote, whatever the name
    // now holds.
    FILE_DISPOSITION_INFO gone{};
    gone.DeleteFile = TRUE;
    SetFileInformationByHandle(file_, FileDispositionInfo, &gone, sizeof gone);
    CloseHandle(file_);
    file_ = nullptr;
  }

  HANDLE folder_;
  HANDLE file_;
  std::wstring name_;
  std::uint64_t written_ = 0;
  bool committed_ = false;
};

}  // namespace

bool Win32OutputFolders::IsPlainComponent(const std::wstring& name) {
  if (name.empty() || name == L"." || name == L".." || name.back() == L'.' || name.back() == L' ')
    return false;
  for (const wchar_t c : name) {
    if (c < 0x20 || std::wstring_view(L"\\/:*?\"<>|").find(c) != std::wstring_view::npos) return false;
  }
  return true;
}

Win32OutputFolders::~Win32OutputFolders() {
  closeAll();
}

OutputFolders::Folder Win32OutputFolders::remember(void* h) {
  handles_.push_back(h);
  return static_cast<Folder>(handles_.size() - 1);
}

void* Win32OutputFolders::handle(Folder folder) const {
  return folder >= 0 && static_cast<std::size_t>(folder) < handles_.size()
             ? handles_[static_cast<std::size_t>(folder)]
             : nullptr;
}

std::optional<OutputFolders::Folder> Win32OutputFolders::openRoot(const std::string& path) {
  std::wstring wide = Utf8ToWide(path);
  if (wide.empty()) return std::nullopt;
  // "C:" alone is the drive's current folder; the caller means its root.
  if (wide.size() == 2 && wide[1] == L':') wide += L'\\';
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(wide), ec);
  HANDLE h =
      CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                  kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  const DWORD attributes = AttributesOf(h);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(h);
    return std::nullopt;
  }
  return remember(h);
}

OutputFolders::Result Win32OutputFolders::openFolder(Folder parent, const std::string& name, Folder& folder) {
  HANDLE root = handle(parent);
  const std::wstring wide = Utf8ToWide(name);
  if (root == nullptr || !IsPlainComponent(wide)) return Result::kFailed;
  HANDLE sub = nullptr;
  // Made when missing; another process making it at the same moment is met as found.
  const NTSTATUS status = OpenInFolder(root, wide, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                                       kShareAll, FILE_OPEN_IF, FILE_DIRECTORY_FILE, sub);
  if (!NT_SUCCESS(status)) return NamesAReparsePoint(root, wide) ? Result::kSymbolicLink : Result::kFailed;
  const DWORD attributes = AttributesOf(sub);
  if (IsReparsePoint(attributes) || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(sub);
    return IsReparsePoint(attributes) ? Result::kSymbolicLink : Result::kFailed;
  }
  folder = remember(sub);
  return Result::kOk;
}

OutputFolders::Result Win32OutputFolders::createFile(Folder folder, const std::string& name,
                                                     std::unique_ptr<File>& file) {
  HANDLE root = handle(folder);
  const std::wstring wide = Utf8ToWide(name);
  if (root == nullptr || !IsPlainComponent(wide)) return Result::kFailed;

  // Something has the name already: only a plain file that nobody holds is replaced. One
  // opened by another program without sharing its deletion is the platform's locked file.
  HANDLE old = nullptr;
  const NTSTATUS found =
      OpenInFolder(root, wide, FILE_READ_ATTRIBUTES | DELETE, kShareAll, FILE_OPEN, 0, old);
  if (NT_SUCCESS(found)) {
    const DWORD attributes = AttributesOf(old);
    CloseHandle(old);
    if (IsReparsePoint(attributes)) return Result::kSymbolicLink;
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return Result::kFailed;
  } else if (found != kNameNotFound) {
    return NamesAReparsePoint(root, wide) ? Result::kSymbolicLink : Result::kFailed;
  }

  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    const std::wstring temporary = L".callvane-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                   std::to_wstring(temporaryCounter_++) + L".part";
    HANDLE out = nullptr;
    // Unshared while it is written: nobody reads half a file.
    const NTSTATUS status = OpenInFolder(root, temporary, GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES, 0,
                                         FILE_CREATE, FILE_NON_DIRECTORY_FILE, out);
    if (NT_SUCCESS(status)) {
      file = std::make_unique<Win32File>(root, out, wide);
      return Result::kOk;
    }
    if (status != kNameCollision) return Result::kFailed;
  }
  return Result::kFailed;
}

void Win32OutputFolders::closeAll() {
  for (void* h : handles_) CloseHandle(h);
  handles_.clear();
}

}  // namespace callvane
