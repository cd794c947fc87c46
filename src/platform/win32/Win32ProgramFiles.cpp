// ProgramFiles.h on Windows: temporary files created with CREATE_NEW (a planted name is
// refused, never followed), reparse points opened as themselves and refused, replacement by
// MoveFileEx with write-through, and one writer of a folder at a time by a session mutex
// named after the folder's file identity (every path to it meets the same mutex).
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "platform/ProgramFiles.h"
#include "platform/win32/WideText.h"

// After the program's headers: the system's macros share their names.
#include <windows.h>

namespace callvane {
namespace {

// Other writers of the folder finish in milliseconds; one that holds it longer is stuck.
constexpr DWORD kLockPatienceMs = 5000;

struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  explicit Handle(HANDLE handle) : h(handle) {}
  ~Handle() {
    if (valid()) CloseHandle(h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return h != INVALID_HANDLE_VALUE && h != nullptr; }
};

void SetError(std::string* error, const std::string& what) {
  if (error) *error = what + ": " + SystemErrorText(GetLastError());
}

std::string Utf8(const std::filesystem::path& path) {
  return WideToUtf8(path.wstring());
}

// A disk file that is neither a folder nor a link of any kind.
bool IsPlainFile(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
         (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

bool WriteAll(HANDLE file, std::string_view content) {
  while (!content.empty()) {
    DWORD wrote = 0;
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1u << 20));
    if (!WriteFile(file, content.data(), piece, &wrote, nullptr) || wrote == 0) return false;
    content.remove_prefix(wrote);
  }
  return true;
}

std::wstring UniqueSuffix() {
  static std::mt19937_64 random{std::random_device{}() ^ GetCurrentProcessId()};
  static constexpr wchar_t kHex[] = L"0123456789abcdef";
  std::wstring suffix = L".";
  for (std::uint64_t v = random(), i = 0; i < 12; ++i, v >>= 4) suffix += kHex[v & 0xF];
  return suffix;
}

// A new file of a unique name beside file, made with CREATE_NEW, holding content. Its name,
// or empty with error set.
std::wstring WriteTemporary(const std::filesystem::path& file, std::string_view content, std::string* error) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::wstring temp = file.wstring() + UniqueSuffix();
    Handle out(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!out.valid()) {
      if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) continue;
      SetError(error, "cannot create a temporary file beside " + Utf8(file));
      return {};
    }
    if (!WriteAll(out.h, content) || !FlushFileBuffers(out.h)) {
      SetError(error, "cannot write " + WideToUtf8(temp));
      CloseHandle(out.h);
      out.h = INVALID_HANDLE_VALUE;
      DeleteFileW(temp.c_str());
      return {};
    }
    return temp;
  }
  if (error) *error = "cannot create a temporary file beside " + Utf8(file);
  return {};
}

}  // namespace

FileText ReadProgramFile(const std::filesystem::path& file, std::uintmax_t max_bytes) {
  FileText result;
  Handle in(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!in.valid()) {
    const DWORD why = GetLastError();
    result.outcome = why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND
                         ? FileText::Outcome::Missing
                         : FileText::Outcome::Unreadable;
    return result;
  }
  result.outcome = FileText::Outcome::Unreadable;
  LARGE_INTEGER size{};
  if (!IsPlainFile(in.h) || !GetFileSizeEx(in.h, &size) ||
      static_cast<std::uintmax_t>(size.QuadPart) > max_bytes)
    return result;
  // One byte more than the bound: a file grown past it is still caught.
  std::string text(static_cast<std::size_t>(size.QuadPart) + 1, '\0');
  std::size_t got = 0;
  for (;;) {
    if (got == text.size()) {
      if (text.size() > max_bytes) break;
      text.resize(std::min<std::uintmax_t>(text.size() * 2, max_bytes + 1));
    }
    DWORD n = 0;
    if (!ReadFile(in.h, text.data() + got, static_cast<DWORD>(text.size() - got), &n, nullptr)) return result;
    if (n == 0) break;
    got += n;
  }
  if (got > max_bytes) return result;
  text.resize(got);
  result.outcome = FileText::Outcome::Read;
  result.text = std::move(text);
  return result;
}

bool ReplaceProgramFile(const std::filesystem::path& file, std::string_view content, std::string* error) {
  // A read-only file is the user's choice: it is not replaced.
  const DWORD attributes = GetFileAttributesW(file.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    if (error) *error = "cannot replace " + Utf8(file) + ": it is read-only";
    return false;
  }
  const std::wstring temp = WriteTemporary(file, content, error);
  if (temp.empty()) return false;
  // A link of that name is replaced as a name; what it pointed to is untouched.
  if (!MoveFileExW(temp.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    SetError(error, "cannot replace " + Utf8(file));
    DeleteFileW(temp.c_str());
    return false;
  }
  return true;
}

CreateOutcome CreateProgramFile(const std::filesystem::path& file, std::string_view content) {
  if (GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES) return CreateOutcome::Exists;
  const std::wstring temp = WriteTemporary(file, content, nullptr);
  if (temp.empty()) return CreateOutcome::Failed;
  // Without REPLACE_EXISTING the move never replaces: of two programs starting at once, one
  // creates the file.
  if (MoveFileExW(temp.c_str(), file.c_str(), MOVEFILE_WRITE_THROUGH)) return CreateOutcome::Created;
  const DWORD why = GetLastError();
  DeleteFileW(temp.c_str());
  return why == ERROR_ALREADY_EXISTS || why == ERROR_FILE_EXISTS ? CreateOutcome::Exists
                                                                 : CreateOutcome::Failed;
}

std::optional<FileStamp> ProgramFileStamp(const std::filesystem::path& file) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  const auto join = [](DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; };
  return FileStamp{{join(data.nFileSizeHigh, data.nFileSizeLow),
                    join(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime),
                    join(data.ftCreationTime.dwHighDateTime, data.ftCreationTime.dwLowDateTime),
                    data.dwFileAttributes, 0, 0}};
}

bool AppendProgramFile(const std::filesystem::path& file, std::string_view content) {
  Handle out(CreateFileW(file.c_str(), FILE_APPEND_DATA,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!out.valid() || !IsPlainFile(out.h)) return false;
  return WriteAll(out.h, content);
}

bool MakeProgramFolder(const std::filesystem::path& folder, bool& created, std::string& error) {
  std::error_code ec;
  created = std::filesystem::create_directories(folder, ec);
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
  error = Utf8(folder) +
          (attributes != INVALID_FILE_ATTRIBUTES ? " is a file, not a folder" : " cannot be created");
  return false;
}

FolderWriteLock::FolderWriteLock(const std::filesystem::path& folder) {
  const std::filesystem::path dir = folder.empty() ? std::filesystem::path(L".") : folder;
  Handle handle(CreateFileW(dir.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!handle.valid() || !GetFileInformationByHandle(handle.h, &info)) return;  // the write fails on its own
  const std::wstring name =
      L"Local\\Callvane.FolderWrite." + std::to_wstring(info.dwVolumeSerialNumber) + L"." +
      std::to_wstring((static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  if (mutex == nullptr) {
    locked_ = true;  // no lock to be had: writers go on unordered, as before
    return;
  }
  const DWORD wait = WaitForSingleObject(mutex, kLockPatienceMs);
  if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
    CloseHandle(mutex);
    return;
  }
  handle_ = reinterpret_cast<std::intptr_t>(mutex);
  locked_ = true;
}

FolderWriteLock::~FolderWriteLock() {
  if (handle_ == -1) return;
  auto* mutex = reinterpret_cast<HANDLE>(handle_);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

bool KeepSecretsOutOfDumps() {
  // Crash dumps are the system's (Windows Error Reporting), set by its administrator.
  return false;
}

}  // namespace callvane
