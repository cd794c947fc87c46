#pragma once

#include <cstdint>
#include <map>

#include "extended/ExtendedControls.h"
#include "platform/win32/Win32FormView.h"
#include "platform/win32/Win32FormWindow.h"

namespace callvane {

// The extended information window on Windows: a window of its own with the fields, their
// captions, the buttons, the "Find map by:" frame, the status line and the menu bar. The
// browser's place holds the hosted browser's window. A control's number is
// kWin32ControlIdBase plus its ExtendedControl value.
class Win32ExtendedView : public Win32FormView<ExtendedControl, ExtendedView> {
 public:
  Win32ExtendedView();

  void setBackColor(ExtendedControl c, std::uint32_t bgr) override;
  std::uint32_t backColor(ExtendedControl c) const override;

  // The browser's place (an HWND) at WebBrowser1, the window made (hidden) if it is not yet;
  // null when it cannot be made.
  void* browserPlace();

 protected:
  void* window() const override { return form_.window(); }
  void* makeWindow() override { return form_.make(); }

 private:
  Win32FormWindow form_;
  std::uint32_t form_back_ = 0;
};

}  // namespace callvane
