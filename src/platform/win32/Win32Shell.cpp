/*
 * Hands a UTF-8 target to the Windows shell, which picks the program that opens it; an empty
 * target is refused before the shell sees it.
 */
#include "platform/win32/Win32Shell.h"

#include <windows.h>

#include <shellapi.h>

#include "platform/win32/WideText.h"

namespace callvane {

bool Win32Shell::open(const std::string& target) {
  if (target.empty()) return false;
  const std::wstring wide = Utf8ToWide(target);
  const HINSTANCE result = ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  // Values above 32 mean the program was started.
  return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace callvane
