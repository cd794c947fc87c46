#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/OnDemandWebBrowser.h"

namespace callvane {

class EventLoop;

// The extended window's browser in the windowed program: the system's WebBrowser control in
// the window's browser place, made when a page other than the blank or the empty one is first
// shown, so that opening the window starts no browser. It shows no script dialogs and opens no
// window. When the control cannot be made the pages are still written, and shown nowhere;
// onTrouble says why.
class Win32ExtendedPageBrowser : public OnDemandWebBrowser {
 public:
  // place: the window's browser place (an HWND), asked for when the control is made.
  Win32ExtendedPageBrowser(EventLoop& loop, std::function<void*()> place);

  std::function<void(const std::string& what)> onTrouble;

 private:
  std::unique_ptr<WebBrowser> make(EventLoop& loop);

  std::function<void*()> place_;
};

}  // namespace callvane
