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

 protected:
  void* window() const override;

 private:
  std::function<WindowHandle()> window_;
};

}  // namespace callvane
