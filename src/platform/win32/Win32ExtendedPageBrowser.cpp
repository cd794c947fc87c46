#include "platform/win32/Win32ExtendedPageBrowser.h"

#include <utility>

#include "extended/PageWriters.h"
#include "platform/BlankWebBrowser.h"
#include "platform/win32/Win32WebBrowser.h"

namespace callvane {
Win32ExtendedPageBrowser::Win32ExtendedPageBrowser(EventLoop& loop, std::function<void*()> place)
    // Until a page is shown the empty page is the blank one: opening the window starts no browser.
    : OnDemandWebBrowser(
          loop, [this, &loop] { return make(loop); }, kClearPageFile),
      place_(std::move(place)) {
  // A page's new window is refused; there is nowhere to show it.
  onNewWindow = [] { return true; };
  // No script dialogs over the window: a map that cannot find its place says so in the page.
  setSilent(true);
}

std::unique_ptr<WebBrowser> Win32ExtendedPageBrowser::make(EventLoop& loop) {
  std::string error;
  if (auto control = Win32WebBrowser::Create(loop, place_ ? place_() : nullptr, error)) return control;
  if (onTrouble) onTrouble("the extended window cannot show pages: " + error);
  return std::make_unique<BlankWebBrowser>();
}

}  // namespace callvane
