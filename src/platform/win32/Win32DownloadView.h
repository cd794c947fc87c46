#pragma once

#include "platform/win32/Win32FormView.h"
#include "platform/win32/Win32FormWindow.h"
#include "update/DownloadWindow.h"

namespace callvane {

// The download window on Windows: a window of its own with the prompt, the OK and Cancel
// buttons, the status log (read-only) and the progress bar. A control's number is
// kWin32ControlIdBase plus its DownloadControl value.
class Win32DownloadView : public Win32FormView<DownloadControl> {
 public:
  Win32DownloadView();

 protected:
  void* window() const override { return form_.window(); }
  void* makeWindow() override { return form_.make(); }

 private:
  Win32FormWindow form_;
};

}  // namespace callvane
