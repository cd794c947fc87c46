#include "platform/win32/Win32InstanceLock.h"

#include <windows.h>

#include <cstdint>
#include <cwctype>
#include <filesystem>

#include "platform/win32/WideText.h"

namespace callvane {

Win32InstanceLock::~Win32InstanceLock() {
  if (mutex_ != nullptr) CloseHandle(mutex_);
}

std::wstring Win32InstanceLock::MutexName(const std::string& program_folder) {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::weakly_canonical(Utf8ToWide(program_folder), ec);
  if (ec) folder = Utf8ToWide(program_folder);
  std::wstring path = folder.wstring();
  while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  // FNV-1a over the folder in upper case with one kind of separator: Windows paths ignore both.
  std::uint64_t h = 1469598103934665603ULL;
  for (wchar_t c : path) {
    if (c == L'/') c = L'\\';
    c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    h ^= static_cast<std::uint16_t>(c);
    h *= 1099511628211ULL;
  }
  static constexpr wchar_t kHex[] = L"0123456789abcdef";
  std::wstring tag(16, L'0');
  for (int i = 15; i >= 0; --i) {
    tag[static_cast<std::size_t>(i)] = kHex[h & 0xF];
    h >>= 4;
  }
  return L"Local\\Callvane-" + tag;
}

bool Win32InstanceLock::acquire(const std::string& program_folder) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, MutexName(program_folder).c_str());
  if (mutex == nullptr) return true;  // cannot test: let this copy run rather than refuse every start
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return false;
  }
  if (mutex_ != nullptr) CloseHandle(mutex_);
  mutex_ = mutex;
  return true;
}

}  // namespace callvane
