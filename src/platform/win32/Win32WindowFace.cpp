/*
 * Reads and changes a top-level window through the HWND that callers pass as a void pointer.
 * Nothing is remembered between calls; the system's window holds all the state. Places and sizes
 * are in twips and converted with kTwipsPerPixel, except in SetTopMost, which takes pixels. A
 * getter that returns false leaves its output arguments as they were.
 */
#include "platform/win32/Win32WindowFace.h"

#include <windows.h>

#include "platform/win32/WideText.h"

namespace callvane::win32 {
namespace {

// MulDiv rounds to the nearest pixel where plain division would cut off: at 15 twips to a pixel,
// 100 twips give 7, not 6.
int ToPixels(int twips) {
  return MulDiv(twips, 1, kTwipsPerPixel);
}

HWND Hwnd(void* window) {
  return static_cast<HWND>(window);
}

}  // namespace

void SetCaption(void* w, const std::string& caption) {
  SetWindowTextW(Hwnd(w), Utf8ToWide(caption).c_str());
}

bool GetGeometry(void* w, Rect& twips) {
  RECT r{};
  // Where the user has put the window, while it is neither minimized nor maximized.
  if (IsIconic(Hwnd(w)) || IsZoomed(Hwnd(w)) || !GetWindowRect(Hwnd(w), &r)) return false;
  twips = {r.left * kTwipsPerPixel, r.top * kTwipsPerPixel, (r.right - r.left) * kTwipsPerPixel,
           (r.bottom - r.top) * kTwipsPerPixel};
  return true;
}

void SetGeometry(void* w, const Rect& twips) {
  SetWindowPos(Hwnd(w), nullptr, ToPixels(twips.left), ToPixels(twips.top), ToPixels(twips.width),
               ToPixels(twips.height), SWP_NOZORDER | SWP_NOACTIVATE);
}

bool GetClientSize(void* w, int& width, int& height) {
  RECT r{};
  if (!GetClientRect(Hwnd(w), &r)) return false;
  width = (r.right - r.left) * kTwipsPerPixel;
  height = (r.bottom - r.top) * kTwipsPerPixel;
  return true;
}

bool GetState(void* w, WindowState& state) {
  if (!IsWindowVisible(Hwnd(w))) return false;
  state = IsIconic(Hwnd(w))   ? WindowState::Minimized
          : IsZoomed(Hwnd(w)) ? WindowState::Maximized
                              : WindowState::Normal;
  return true;
}

void SetState(void* w, WindowState state) {
  // Each of the ShowWindow commands below would also make a hidden window visible.
  if (!IsWindowVisible(Hwnd(w))) return;
  ShowWindow(Hwnd(w), state == WindowState::Minimized   ? SW_MINIMIZE
                      : state == WindowState::Maximized ? SW_MAXIMIZE
                                                        : SW_RESTORE);
}

bool IsShown(void* w) {
  return IsWindowVisible(Hwnd(w)) != FALSE;
}

void Show(void* w, bool visible, WindowState state) {
  if (!visible) {
    ShowWindow(Hwnd(w), SW_HIDE);
    return;
  }
  // Minimized and normal windows appear without taking the activation; SW_SHOWMAXIMIZED does
  // activate the window.
  ShowWindow(Hwnd(w), state == WindowState::Minimized   ? SW_SHOWMINNOACTIVE
                      : state == WindowState::Maximized ? SW_SHOWMAXIMIZED
                                                        : SW_SHOWNOACTIVATE);
}

void SetBorder(void* w, BorderStyle style) {
  LONG_PTR bits = GetWindowLongPtrW(Hwnd(w), GWL_STYLE);
  if (style == BorderStyle::Sizable)
    bits |= WS_THICKFRAME | WS_MAXIMIZEBOX;
  else
    bits &= ~static_cast<LONG_PTR>(WS_THICKFRAME | WS_MAXIMIZEBOX);
  SetWindowLongPtrW(Hwnd(w), GWL_STYLE, bits);
  // The system keeps the old frame until SWP_FRAMECHANGED makes it recalculate. The zeros are
  // ignored because of SWP_NOMOVE and SWP_NOSIZE.
  SetWindowPos(Hwnd(w), nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void SetTopMost(void* w, bool on_top, const Rect& pixels) {
  // This also moves and sizes the window, so pixels must hold the rectangle it is to have.
  SetWindowPos(Hwnd(w), on_top ? HWND_TOPMOST : HWND_NOTOPMOST, pixels.left, pixels.top, pixels.width,
               pixels.height, SWP_NOACTIVATE);
}

void BringToTop(void* w) {
  BringWindowToTop(Hwnd(w));
}

void Redraw(void* w) {
  RedrawWindow(Hwnd(w), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void Flash(void* w) {
  // Three flashes of caption and taskbar button, at the default cursor blink rate (the 0).
  FLASHWINFO info{sizeof(FLASHWINFO), Hwnd(w), FLASHW_ALL, 3, 0};
  FlashWindowEx(&info);
}

}  // namespace callvane::win32
