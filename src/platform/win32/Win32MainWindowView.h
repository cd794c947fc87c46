#pragma once

#include <functional>

#include "app/MainWindowControls.h"
#include "platform/WindowSystem.h"
#include "platform/win32/Win32FormView.h"

namespace callvane {

// The main window drawn on the real top-level window that Logger32 posts to: its caption,
// place and size (15 twips to the pixel), state, border, topmost and flashing, the controls
// of its faces and panels as system controls, and its menu bar. The window is the one the
// main window made; the view finds it through `window` and draws nothing before it exists.
// A control's number is kWin32ControlIdBase plus its MainControl value.
class Win32MainWindowView : public Win32FormView<MainControl> {
 public:
  explicit Win32MainWindowView(std::function<WindowHandle()> window);

  // The browser's place (an HWND) at WebBrowser1, once the window has its controls; else null.
  void* browserPlace() const;
  // Called once, when the browser's place is first on show: visible, in the client area of the
  // window, which is open (not minimized).
  std::function<void()> onBrowserPlaceShown;

  void setVisible(MainControl c, bool visible) override;
  void setWindowVisible(bool visible) override;
  void setWindowState(WindowState state) override;
  bool setWindowGeometry(const Rect& twips) override;
  void setGeometry(MainControl c, const Rect& twips) override;

 protected:
  void* window() const override;

 private:
  void checkBrowserPlaceShown();

  std::function<WindowHandle()> window_;
};

}  // namespace callvane
