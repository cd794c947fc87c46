#include "platform/win32/Win32MainWindowView.h"

#include <windows.h>

namespace callvane {
namespace {

using C = MainControl;
using K = Win32ControlKind;

struct ControlKind {
  C control;
  K kind;
};

constexpr ControlKind kControls[] = {
    // The browser face; the browser itself is the web browser adapter's window, in its place.
    {C::txtAddress, K::Edit},
    {C::cmdGo, K::Button},
    {C::cmdBack, K::Button},
    {C::cmdForward, K::Button},
    {C::cmdStop, K::Button},
    {C::cmdRefresh, K::Button},
    {C::WebBrowser1, K::Host},
    // The compact face, the page text that is never shown, the test button.
    {C::lbllabel1, K::Label},
    {C::lblLookupCallsign, K::Label},
    {C::source, K::None},
    {C::cmdCommand1, K::Button},
    // The lookup-type panel.
    {C::warnLabel1, K::Label},
    {C::warnoptLookupTypeXML, K::Option},
    {C::warnoptLookupTypeHTTP, K::Option},
    {C::warnlblForInformation, K::Label},
    {C::warnlLabel2, K::Link},
    {C::warnCommand1, K::Button},
    // The password panel.
    {C::passLabel1, K::Label},
    {C::passLabel2, K::Label},
    {C::passLabel3, K::Link},
    {C::lblUsername, K::Label},
    {C::lblPassword, K::Label},
    {C::txtpassUserName, K::Edit},
    {C::passPassword, K::Password},
    {C::passCommand1, K::Button},
};

struct MenuDesign {
  C item;
  const char* caption;
  std::optional<C> parent;
};

// The menu bar, in its order.
const MenuDesign kMenus[] = {
    {C::mnuSetup, "Setup", std::nullopt},
    {C::mnuShowExtendedAlways, "Show Extended Info Always", C::mnuSetup},
    {C::mnuChangeLookupType, "Change Lookup Type to Use", C::mnuSetup},
    {C::mnuSetPassword, "Set Username and Password", C::mnuSetup},
    {C::mnuDebugOnOff, "Debug On/Off", C::mnuSetup},
    {C::mnuDebugOn, "Debug On", C::mnuDebugOnOff},
    {C::mnuDebugOff, "Debug Off", C::mnuDebugOnOff},
    {C::mnuShowExtended, "Show Extended Info", std::nullopt},
    {C::mnuAbout, "About", std::nullopt},
    {C::mnuUpdateAvailable, "** Update Available **", std::nullopt},
};

}  // namespace

Win32MainWindowView::Win32MainWindowView(std::function<WindowHandle()> window) : window_(std::move(window)) {
  Win32Controls& c = controls();
  for (const ControlKind& k : kControls) c.addControl(static_cast<int>(k.control), k.kind);
  for (const MenuDesign& m : kMenus) {
    std::optional<int> parent;
    if (m.parent) parent = static_cast<int>(*m.parent);
    c.addMenu(static_cast<int>(m.item), m.caption, parent);
  }
  // Letters stand in for the pictures of the browser buttons.
  c.setText(static_cast<int>(C::cmdBack), "<");
  c.setText(static_cast<int>(C::cmdForward), ">");
  c.setText(static_cast<int>(C::cmdStop), "X");
  c.setText(static_cast<int>(C::cmdRefresh), "R");
}

void* Win32MainWindowView::browserPlace() const {
  return controls().control(static_cast<int>(C::WebBrowser1));
}

void Win32MainWindowView::setVisible(MainControl c, bool visible) {
  Win32FormView::setVisible(c, visible);
  checkBrowserPlaceShown();
}

void Win32MainWindowView::setWindowVisible(bool visible) {
  Win32FormView::setWindowVisible(visible);
  checkBrowserPlaceShown();
}

void Win32MainWindowView::setWindowState(WindowState state) {
  Win32FormView::setWindowState(state);
  checkBrowserPlaceShown();
}

bool Win32MainWindowView::setWindowGeometry(const Rect& twips) {
  const bool set = Win32FormView::setWindowGeometry(twips);
  checkBrowserPlaceShown();
  return set;
}

void Win32MainWindowView::setGeometry(MainControl c, const Rect& twips) {
  Win32FormView::setGeometry(c, twips);
  checkBrowserPlaceShown();
}

void Win32MainWindowView::checkBrowserPlaceShown() {
  if (!onBrowserPlaceShown) return;
  auto* place = static_cast<HWND>(browserPlace());
  if (place == nullptr || !IsWindowVisible(place)) return;
  // On show: the window open, and the place inside its client area (the compact face keeps the
  // browser's row below its bottom edge).
  HWND window = GetParent(place);
  RECT client{}, at{}, both{};
  if (IsIconic(window) || !GetClientRect(window, &client) || !GetWindowRect(place, &at)) return;
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&at), 2);
  if (!IntersectRect(&both, &client, &at)) return;
  // Once: the handler may set itself anew.
  std::function<void()> shown = std::move(onBrowserPlaceShown);
  onBrowserPlaceShown = nullptr;
  shown();
}

void* Win32MainWindowView::window() const {
  const WindowHandle handle = window_ ? window_() : 0;
  return handle != 0 && IsWindow(reinterpret_cast<HWND>(handle)) ? reinterpret_cast<HWND>(handle) : nullptr;
}

}  // namespace callvane
