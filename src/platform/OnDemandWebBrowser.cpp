/*
 * Stands in for a web browser and creates the real one through a factory only when a page other
 * than the blank one is first opened. Until then it answers from its own fields: navigation to a
 * blank page is imitated by an event posted to the loop, and the other calls do nothing or return
 * empty results. Once the real browser exists, calls are passed on to it.
 */
#include "platform/OnDemandWebBrowser.h"

#include <utility>

#include "platform/EventLoop.h"

namespace callvane {

OnDemandWebBrowser::OnDemandWebBrowser(EventLoop& loop, Factory factory, std::string blank_page_file)
    : loop_(loop), factory_(std::move(factory)), blank_page_file_(std::move(blank_page_file)) {}

OnDemandWebBrowser::~OnDemandWebBrowser() = default;

// Creates the browser on first use. The factory must return an object, as it is used at once.
WebBrowser& OnDemandWebBrowser::browser() {
  if (!browser_) {
    browser_ = factory_();
    // Hands over the silent setting, which may have been chosen before there was a browser.
    browser_->setSilent(silent_);
    // The handlers are read at each event, so later changes to them take effect too.
    browser_->onDocumentComplete = [this](const std::string& address) {
      if (onDocumentComplete) onDocumentComplete(address);
    };
    browser_->onNewWindow = [this] { return onNewWindow ? onNewWindow() : true; };
  }
  return *browser_;
}

void OnDemandWebBrowser::navigate(const std::string& address) {
  // The emptiness test is needed because every address ends with an empty string and would count
  // as blank.
  const bool blank =
      address == "about:blank" || (!blank_page_file_.empty() && address.ends_with(blank_page_file_));
  if (browser_ || !blank) {
    browser().navigate(address);
    return;
  }
  location_ = "about:blank";
  // Posted, not called directly, so the caller's navigate() returns before the handler runs, as
  // with a real page load.
  loop_.post([this, alive = std::weak_ptr<bool>(alive_), address = location_] {
    // Skips the event if this object is gone, or if a real browser was created meanwhile and now
    // reports its own pages.
    if (alive.expired() || browser_) return;
    if (onDocumentComplete) onDocumentComplete(address);
  });
}

bool OnDemandWebBrowser::goBack() {
  return browser_ ? browser_->goBack() : false;
}

bool OnDemandWebBrowser::goForward() {
  return browser_ ? browser_->goForward() : false;
}

void OnDemandWebBrowser::refresh() {
  if (browser_) browser_->refresh();
}

void OnDemandWebBrowser::stop() {
  if (browser_) browser_->stop();
}

void OnDemandWebBrowser::setSilent(bool silent) {
  silent_ = silent;
  if (browser_) browser_->setSilent(silent);
}

std::string OnDemandWebBrowser::locationUrl() const {
  return browser_ ? browser_->locationUrl() : location_;
}

std::string OnDemandWebBrowser::bodyInnerHtml() const {
  return browser_ ? browser_->bodyInnerHtml() : "";
}

void OnDemandWebBrowser::clearBody() {
  if (browser_) browser_->clearBody();
}

std::vector<WebBrowser::Form> OnDemandWebBrowser::forms() const {
  return browser_ ? browser_->forms() : std::vector<Form>{};
}

bool OnDemandWebBrowser::setFormValue(std::size_t form, const std::string& name, const std::string& value) {
  return browser_ ? browser_->setFormValue(form, name, value) : false;
}

bool OnDemandWebBrowser::submitForm(std::size_t form) {
  return browser_ ? browser_->submitForm(form) : false;
}

}  // namespace callvane
