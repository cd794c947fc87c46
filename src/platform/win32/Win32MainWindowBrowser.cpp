/*
 * Makes the main window's browser on first need; when the control cannot be created it reports the
 * error and supplies a blank browser instead, so make() does not return null.
 */
#include "platform/win32/Win32MainWindowBrowser.h"

#include "platform/BlankWebBrowser.h"
#include "platform/win32/Win32WebBrowser.h"

namespace callvane {

Win32MainWindowBrowser::Win32MainWindowBrowser(EventLoop& loop)
    : OnDemandWebBrowser(loop, [this, &loop] { return make(loop); }) {}

std::unique_ptr<WebBrowser> Win32MainWindowBrowser::make(EventLoop& loop) {
  std::string error;
  if (auto control = Win32WebBrowser::Create(loop, place ? place() : nullptr, error)) return control;
  if (onTrouble) onTrouble("the web browser cannot be shown: " + error);
  return std::make_unique<BlankWebBrowser>();
}

}  // namespace callvane
