#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/OnDemandWebBrowser.h"

namespace callvane {

class EventLoop;

// The main window's browser in the windowed program: the system's WebBrowser control filling
// the window's browser place, made when the place is first shown (call show) or a page other
// than the blank one is first loaded, so that an XML run never starts it. When the control
// cannot be made no page is shown or read, and onTrouble says why.
class Win32MainWindowBrowser : public OnDemandWebBrowser {
 public:
  explicit Win32MainWindowBrowser(EventLoop& loop);

  // The place (an HWND), or null while the window has none: the control is then a hidden
  // window of its own.
  std::function<void*()> place;
  std::function<void(const std::string& what)> onTrouble;

 private:
  std::unique_ptr<WebBrowser> make(EventLoop& loop);
};

}  // namespace callvane
