/*
 * Finds another process's windows and reads their text and position for the tests. A search by
 * owner and title yields the handle that the text and geometry helpers take. Nothing is kept
 * between calls, so a handle is good only while its window exists.
 */
#include "win32/Win32WindowProbe.h"

#include <chrono>

#include "win32/Win32Process.h"

namespace callvane::test {

HWND WindowOf(DWORD process, const std::wstring& title) {
  struct Search {
    DWORD process;
    const std::wstring* title;
    HWND found = nullptr;
  } search{process, &title};
  EnumWindows(
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        // Holds 255 characters and the terminator; a longer title is cut and cannot match.
        wchar_t text[256] = {};
        GetWindowTextW(hwnd, text, 256);
        if (owner == s->process && *s->title == text) {
          s->found = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring TextOf(HWND window) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return {};
  // WM_GETTEXT counts the terminator in the size it is given but not in its result, so "Map" needs
  // 4 and returns 3.
  std::wstring text(length + 1, L'\0');
  DWORD_PTR got = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                           SMTO_ABORTIFHUNG, 5000, &got))
    return {};
  text.resize(got);
  return text;
}

std::wstring MessageBoxText(HWND box) {
  return TextOf(GetDlgItem(box, 0xFFFF));
}

HWND AwaitMessageBox(DWORD process, const std::wstring& title) {
  HWND box = nullptr;
  // Each try overwrites box, so a timeout leaves it null.
  WaitFor([&] { return (box = WindowOf(process, title)) != nullptr; });
  return box;
}

RECT PlaceInParent(HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  // The rectangle is mapped as its two corner points, from the screen (null) to the parent.
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

bool ShownInClientArea(HWND child) {
  if (child == nullptr || !IsWindowVisible(child)) return false;
  RECT client{};
  GetClientRect(GetParent(child), &client);
  const RECT r = PlaceInParent(child);
  return r.left >= client.left && r.top >= client.top && r.right <= client.right && r.bottom <= client.bottom;
}

}  // namespace callvane::test
