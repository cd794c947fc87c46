#include "platform/win32/Win32MainWindowView.h"

#include <windows.h>

#include "platform/win32/WideText.h"

namespace callvane {
namespace {

using Base = HeadlessFormView<MainControl>;

int ToPixels(int twips) {
  return MulDiv(twips, 1, kTwipsPerPixel);
}

HWND Hwnd(void* window) {
  return static_cast<HWND>(window);
}

// The labels as the form was designed, until the presenter places them.
struct LabelDesign {
  Rect geometry;
  const char* caption;
};
LabelDesign DesignOf(MainControl c) {
  if (c == MainControl::lbllabel1) return {{120, 120, 1485, 195}, "Lookup Callsign :"};
  return {{120 + 1485 + 5, 120, 1515, 195}, ""};
}

}  // namespace

Win32MainWindowView::Win32MainWindowView(std::function<WindowHandle()> window) : window_(std::move(window)) {}

void* Win32MainWindowView::window() const {
  const WindowHandle handle = window_ ? window_() : 0;
  return handle != 0 && IsWindow(reinterpret_cast<HWND>(handle)) ? reinterpret_cast<HWND>(handle) : nullptr;
}

void Win32MainWindowView::setCaption(const std::string& caption) {
  Base::setCaption(caption);
  if (void* w = window()) SetWindowTextW(Hwnd(w), Utf8ToWide(caption).c_str());
}

Rect Win32MainWindowView::windowGeometry() const {
  void* w = window();
  RECT r{};
  // Where the user has put the window, while it is neither minimized nor maximized.
  if (w == nullptr || IsIconic(Hwnd(w)) || IsZoomed(Hwnd(w)) || !GetWindowRect(Hwnd(w), &r))
    return Base::windowGeometry();
  return {r.left * kTwipsPerPixel, r.top * kTwipsPerPixel, (r.right - r.left) * kTwipsPerPixel,
          (r.bottom - r.top) * kTwipsPerPixel};
}

bool Win32MainWindowView::setWindowGeometry(const Rect& twips) {
  if (!Base::setWindowGeometry(twips)) return false;
  if (void* w = window())
    SetWindowPos(Hwnd(w), nullptr, ToPixels(twips.left), ToPixels(twips.top), ToPixels(twips.width),
                 ToPixels(twips.height), SWP_NOZORDER | SWP_NOACTIVATE);
  return true;
}

int Win32MainWindowView::clientWidth() const {
  RECT r{};
  void* w = window();
  if (w == nullptr || !GetClientRect(Hwnd(w), &r)) return Base::clientWidth();
  return (r.right - r.left) * kTwipsPerPixel;
}

int Win32MainWindowView::clientHeight() const {
  RECT r{};
  void* w = window();
  if (w == nullptr || !GetClientRect(Hwnd(w), &r)) return Base::clientHeight();
  return (r.bottom - r.top) * kTwipsPerPixel;
}

WindowState Win32MainWindowView::windowState() const {
  void* w = window();
  if (w == nullptr || !IsWindowVisible(Hwnd(w))) return Base::windowState();
  if (IsIconic(Hwnd(w))) return WindowState::Minimized;
  if (IsZoomed(Hwnd(w))) return WindowState::Maximized;
  return WindowState::Normal;
}

void Win32MainWindowView::setWindowState(WindowState state) {
  Base::setWindowState(state);
  void* w = window();
  if (w == nullptr || !IsWindowVisible(Hwnd(w))) return;  // applied when it is shown
  ShowWindow(Hwnd(w), state == WindowState::Minimized   ? SW_MINIMIZE
                      : state == WindowState::Maximized ? SW_MAXIMIZE
                                                        : SW_RESTORE);
}

bool Win32MainWindowView::windowVisible() const {
  void* w = window();
  return w != nullptr ? IsWindowVisible(Hwnd(w)) != FALSE : Base::windowVisible();
}

void Win32MainWindowView::setWindowVisible(bool visible) {
  Base::setWindowVisible(visible);
  void* w = window();
  if (w == nullptr) return;
  if (!visible) {
    ShowWindow(Hwnd(w), SW_HIDE);
    return;
  }
  const WindowState state = Base::windowState();
  ShowWindow(Hwnd(w), state == WindowState::Minimized   ? SW_SHOWMINNOACTIVE
                      : state == WindowState::Maximized ? SW_SHOWMAXIMIZED
                                                        : SW_SHOWNOACTIVATE);
}

void Win32MainWindowView::setBorderStyle(BorderStyle style) {
  Base::setBorderStyle(style);
  void* w = window();
  if (w == nullptr) return;
  LONG_PTR bits = GetWindowLongPtrW(Hwnd(w), GWL_STYLE);
  if (style == BorderStyle::Sizable)
    bits |= WS_THICKFRAME | WS_MAXIMIZEBOX;
  else
    bits &= ~static_cast<LONG_PTR>(WS_THICKFRAME | WS_MAXIMIZEBOX);
  SetWindowLongPtrW(Hwnd(w), GWL_STYLE, bits);
  SetWindowPos(Hwnd(w), nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void Win32MainWindowView::setTopMost(bool on_top, const Rect& pixels) {
  Base::setTopMost(on_top, pixels);
  if (void* w = window())
    SetWindowPos(Hwnd(w), on_top ? HWND_TOPMOST : HWND_NOTOPMOST, pixels.left, pixels.top, pixels.width,
                 pixels.height, SWP_NOACTIVATE);
}

void Win32MainWindowView::bringToTop() {
  Base::bringToTop();
  if (void* w = window()) BringWindowToTop(Hwnd(w));
}

void Win32MainWindowView::redraw() {
  Base::redraw();
  if (void* w = window())
    RedrawWindow(Hwnd(w), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void Win32MainWindowView::flash() {
  Base::flash();
  void* w = window();
  if (w == nullptr) return;
  FLASHWINFO info{sizeof(FLASHWINFO), Hwnd(w), FLASHW_ALL, 3, 0};
  FlashWindowEx(&info);
}

void* Win32MainWindowView::label(MainControl c) {
  if (c != MainControl::lbllabel1 && c != MainControl::lblLookupCallsign) return nullptr;
  void* w = window();
  if (w == nullptr) return nullptr;
  auto it = labels_.find(c);
  if (it != labels_.end() && IsWindow(Hwnd(it->second))) return it->second;
  const LabelDesign design = DesignOf(c);
  const Rect g = Base::geometry(c) == Rect{} ? design.geometry : Base::geometry(c);
  const std::string caption = Base::text(c).empty() ? design.caption : Base::text(c);
  HWND control = CreateWindowExW(0, L"STATIC", Utf8ToWide(caption).c_str(),
                                 WS_CHILD | (Base::isVisible(c) ? WS_VISIBLE : 0) | SS_LEFT, ToPixels(g.left),
                                 ToPixels(g.top), ToPixels(g.width), ToPixels(g.height), Hwnd(w), nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
  if (control == nullptr) return nullptr;
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
  labels_[c] = control;
  return control;
}

void Win32MainWindowView::setVisible(MainControl c, bool visible) {
  Base::setVisible(c, visible);
  if (void* l = label(c)) ShowWindow(Hwnd(l), visible ? SW_SHOWNA : SW_HIDE);
}

void Win32MainWindowView::setText(MainControl c, const std::string& text) {
  Base::setText(c, text);
  if (void* l = label(c)) SetWindowTextW(Hwnd(l), Utf8ToWide(text).c_str());
}

void Win32MainWindowView::setGeometry(MainControl c, const Rect& twips) {
  Base::setGeometry(c, twips);
  if (void* l = label(c))
    SetWindowPos(Hwnd(l), nullptr, ToPixels(twips.left), ToPixels(twips.top), ToPixels(twips.width),
                 ToPixels(twips.height), SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace callvane
