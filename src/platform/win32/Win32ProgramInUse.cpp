/*
 * Decides whether a program file is running by asking two questions in turn. The first tries to
 * open the file with no sharing. Only if that finds nothing does the second walk the process list
 * and compare image paths. Both answer false when they cannot tell, so a process that may not be
 * opened is passed over.
 */
#include "platform/win32/Win32ProgramInUse.h"

#include <string>

// After the program's headers: the system's macros share their names.
#include <windows.h>
// Needs the types of the one above.
#include <tlhelp32.h>

namespace callvane {
namespace {

// The long, absolute form of a path, for comparing two names of one file.
std::wstring Canonical(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  // A buffer that is too small makes the call return the size needed, with the terminating NUL: a
  // path of 300 characters gives 301, and the second call then returns 300, which fits.
  if (length >= full.size()) {
    full.resize(length);
    length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (length == 0 || length >= full.size()) return path;
  full.resize(length);
  std::wstring long_form(full.size() + MAX_PATH, L'\0');
  length = GetLongPathNameW(full.c_str(), long_form.data(), static_cast<DWORD>(long_form.size()));
  // The long form needs the file to exist; without it the absolute path still serves.
  if (length == 0 || length >= long_form.size()) return full;
  long_form.resize(length);
  return long_form;
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                              TRUE) == CSTR_EQUAL;
}

bool OpenedUnsharedFails(const std::filesystem::path& program) {
  HANDLE file = CreateFileW(program.c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  // Only a sharing violation means use. Other failures, such as denied access, count as not in
  // use.
  if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
  CloseHandle(file);
  return false;
}

bool SomeProcessImageIs(const std::filesystem::path& program) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  const std::wstring wanted = Canonical(program.wstring());
  const std::wstring file_name = program.filename().wstring();
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  bool found = false;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !found;
       more = Process32NextW(snapshot, &entry)) {
    // The bare name is compared first, so that only likely processes are opened and resolved.
    if (!SamePath(entry.szExeFile, file_name)) continue;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
    if (process == nullptr) continue;
    std::wstring image(32768, L'\0');
    // In: the buffer's room in characters. Out: the path's length without its NUL.
    DWORD size = static_cast<DWORD>(image.size());
    if (QueryFullProcessImageNameW(process, 0, image.data(), &size)) {
      image.resize(size);
      // A process that has ended but is still held by a handle runs nothing.
      DWORD code = 0;
      found =
          SamePath(Canonical(image), wanted) && GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    }
    CloseHandle(process);
  }
  CloseHandle(snapshot);
  return found;
}

}  // namespace

bool ProgramFileInUse(const std::filesystem::path& program) {
  if (GetFileAttributesW(program.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  return OpenedUnsharedFails(program) || SomeProcessImageIs(program);
}

}  // namespace callvane
