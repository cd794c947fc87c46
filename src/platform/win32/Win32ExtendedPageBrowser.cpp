#include "platform/win32/Win32ExtendedPageBrowser.h"

#include <utility>

#include "extended/PageWriters.h"
#include "platform/BlankWebBrowser.h"
#include "platform/win32/Win32WebBrowser.h"

namespace callvane {
namespace {

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

Win32ExtendedPageBrowser::Win32ExtendedPageBrowser(EventLoop& loop, std::function<void*()> place)
    : OnDemandWebBrowser(loop, [this, &loop] { return make(loop); }), place_(std::move(place)) {
  // A page's new window is refused; there is nowhere to show it.
  onNewWindow = [] { return true; };
  // No script dialogs over the window: a map that cannot find its place says so in the page.
  setSilent(true);
}

void Win32ExtendedPageBrowser::navigate(const std::string& address) {
  // Until a page is shown the empty page is the blank one: opening the window starts no browser.
  if (!created() && (address == "about:blank" || EndsWith(address, kClearPageFile))) {
    OnDemandWebBrowser::navigate("about:blank");
    return;
  }
  OnDemandWebBrowser::navigate(address);
}

std::unique_ptr<WebBrowser> Win32ExtendedPageBrowser::make(EventLoop& loop) {
  std::string error;
  if (auto control = Win32WebBrowser::Create(loop, place_ ? place_() : nullptr, error)) return control;
  if (onTrouble) onTrouble("the extended window cannot show pages: " + error);
  return std::make_unique<BlankWebBrowser>();
}

}  // namespace callvane
