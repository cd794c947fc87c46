#include "gui/extended/ExtendedPageBrowser.h"

#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWidget>

#include "extended/PageWriters.h"
#include "gui/web/OnDemandWebBrowser.h"
#include "gui/web/WebEngineBrowser.h"
#include "platform/headless/WebSession.h"

namespace callvane {
namespace {

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

ExtendedPageBrowser::ExtendedPageBrowser(EventLoop& loop, QWidget& host)
    : host_(host), session_(std::make_unique<WebSession>()) {
  browser_ = std::make_unique<OnDemandWebBrowser>(loop, [this] {
    auto engine = std::make_unique<WebEngineBrowser>(*session_, &host_);
    engine_ = engine.get();
    // No script dialogs over the window: a map that cannot find its place says so in the page.
    engine->setSilent(true);
    return engine;
  });
  browser_->onDocumentComplete = [this](const std::string& address) {
    if (onDocumentComplete) onDocumentComplete(address);
  };
  // A page's new window is refused whatever the answer; there is nowhere to show it.
  browser_->onNewWindow = [] { return true; };
}

ExtendedPageBrowser::~ExtendedPageBrowser() = default;

void ExtendedPageBrowser::AllowFor(const std::string& address) {
  if (!engine_) return;
  QWebEngineSettings* settings = engine_->profile().settings();
  // The biography is the service's HTML: its scripts reach no local file. The map pages are
  // the program's own and load the installed Leaflet, the tiles and the geocoder.
  const bool own_page = !EndsWith(address, kBioPageFile);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, own_page);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, own_page);
}

void ExtendedPageBrowser::navigate(const std::string& address) {
  // Until a page is shown the empty page is the blank one: opening the window starts no engine.
  if (!engine_ && (address == "about:blank" || EndsWith(address, kClearPageFile))) {
    browser_->navigate("about:blank");
    return;
  }
  browser_->browser();
  AllowFor(address);
  browser_->navigate(address);
}

bool ExtendedPageBrowser::goBack() {
  return browser_->goBack();
}
bool ExtendedPageBrowser::goForward() {
  return browser_->goForward();
}
void ExtendedPageBrowser::refresh() {
  browser_->refresh();
}
void ExtendedPageBrowser::stop() {
  browser_->stop();
}
void ExtendedPageBrowser::setSilent(bool silent) {
  browser_->setSilent(silent);
}
std::string ExtendedPageBrowser::locationUrl() const {
  return browser_->locationUrl();
}
std::string ExtendedPageBrowser::bodyInnerHtml() const {
  return browser_->bodyInnerHtml();
}
void ExtendedPageBrowser::clearBody() {
  browser_->clearBody();
}
std::vector<WebBrowser::Form> ExtendedPageBrowser::forms() const {
  return browser_->forms();
}
bool ExtendedPageBrowser::setFormValue(std::size_t form, const std::string& name, const std::string& value) {
  return browser_->setFormValue(form, name, value);
}
bool ExtendedPageBrowser::submitForm(std::size_t form) {
  return browser_->submitForm(form);
}

}  // namespace callvane
