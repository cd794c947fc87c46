#pragma once

#include <windows.h>

namespace callvane {

// Registers a window class of this program: arrow cursor, the background of a system colour
// (the dialog face's unless told). False when the system refused it.
inline bool RegisterPlainWindowClass(const wchar_t* name, WNDPROC procedure, int background = COLOR_BTNFACE) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = procedure;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(background + 1));
  wc.lpszClassName = name;
  return RegisterClassW(&wc) != 0;
}

}  // namespace callvane
