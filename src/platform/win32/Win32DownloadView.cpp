/*
 * Adds the window's five controls in the constructor and passes its system commands to the
 * presenter, if one is set; no window is made here, since prepared() attaches the controls to it
 * later.
 */
#include "platform/win32/Win32DownloadView.h"

#include <windows.h>

namespace callvane {

using D = DownloadControl;

Win32DownloadView::Win32DownloadView()
    : form_([this](std::uintptr_t command) {
        if (auto* ev = events()) ev->Form_SysCommand(command);
      }) {
  controls().addControl(static_cast<int>(D::lblClickOK), Win32ControlKind::Label);
  controls().addControl(static_cast<int>(D::cmdDownloadUpdates0), Win32ControlKind::Button);
  controls().addControl(static_cast<int>(D::cmdDownloadUpdates1), Win32ControlKind::Button);
  controls().addControl(static_cast<int>(D::Status), Win32ControlKind::MultiLineEdit, 0, std::nullopt,
                        ES_READONLY);
  controls().addControl(static_cast<int>(D::ProgressBar1), Win32ControlKind::ProgressBar);
}

}  // namespace callvane
