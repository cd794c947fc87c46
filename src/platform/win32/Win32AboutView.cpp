/*
 * Creates the About form's plain labels and links, each numbered by its AboutControl value, and
 * forwards the form's system commands to the events handler whenever one is set.
 */
#include "platform/win32/Win32AboutView.h"

namespace callvane {

Win32AboutView::Win32AboutView()
    : form_([this](std::uintptr_t command) {
        if (auto* ev = events()) ev->Form_SysCommand(command);
      }) {
  for (AboutControl c : {AboutControl::Label1, AboutControl::Label2, AboutControl::Label4})
    controls().addControl(static_cast<int>(c), Win32ControlKind::Label);
  for (AboutControl c : {AboutControl::Label3, AboutControl::Label5})
    controls().addControl(static_cast<int>(c), Win32ControlKind::Link);
}

}  // namespace callvane
