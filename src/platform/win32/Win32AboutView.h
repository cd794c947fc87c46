#pragma once

#include "app/AboutWindow.h"
#include "platform/win32/Win32FormView.h"
#include "platform/win32/Win32FormWindow.h"

namespace callvane {

// The About window on Windows: a window of its own with five labels, two of them links.
// A label's number is kWin32ControlIdBase plus its AboutControl value.
class Win32AboutView : public Win32FormView<AboutControl> {
 public:
  Win32AboutView();

 protected:
  void* window() const override { return form_.window(); }
  void* makeWindow() override { return form_.make(); }

 private:
  Win32FormWindow form_;
};

}  // namespace callvane
