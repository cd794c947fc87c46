#pragma once

#include <string>

// After the program's headers: the system's message macros share their names.
#include <windows.h>

namespace callvane::test {

// Another process's windows read and driven by window messages, as a user's tools would.

// A top-level window of that process whose title is exactly that; null if none.
HWND WindowOf(DWORD process, const std::wstring& title);
// The text of a window of any process (WM_GETTEXT), empty when it does not answer.
std::wstring TextOf(HWND window);
// The text of a message box (its text control).
std::wstring MessageBoxText(HWND box);
// Waits for a message box of that process with that title; null if none came.
HWND AwaitMessageBox(DWORD process, const std::wstring& title);
// The place of a child window in its parent's client area, in pixels.
RECT PlaceInParent(HWND child);
// A child window is shown and lies inside its parent's client area.
bool ShownInClientArea(HWND child);

}  // namespace callvane::test
