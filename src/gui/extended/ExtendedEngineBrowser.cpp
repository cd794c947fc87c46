/*
 * Adapts the WebEngine browser to the program's WebBrowser interface and exports a factory for it
 * with C linkage. Calls pass straight through to the engine, except navigate, which first sets
 * what local pages may reach. Events come back through the callbacks set on this object.
 */
#include "gui/extended/ExtendedEngineBrowser.h"

#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include "extended/PageWriters.h"
#include "gui/web/WebEngineBrowser.h"

namespace callvane {
ExtendedEngineBrowser::ExtendedEngineBrowser(WebSession& session, QWidget* host)
    : engine_(std::make_unique<WebEngineBrowser>(session, host)) {
  // The outer callback is looked up when the event arrives, so it may be set or replaced after
  // construction.
  engine_->onDocumentComplete = [this](const std::string& address) {
    if (onDocumentComplete) onDocumentComplete(address);
  };
  // Without a handler the answer is true, the same answer ExtendedPageBrowser gives to refuse a
  // new window.
  engine_->onNewWindow = [this] { return onNewWindow ? onNewWindow() : true; };
}

// Defined here, where WebEngineBrowser is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
ExtendedEngineBrowser::~ExtendedEngineBrowser() = default;

void ExtendedEngineBrowser::navigate(const std::string& address) {
  QWebEngineSettings* settings = engine_->profile().settings();
  // An address ending in kBioPageFile gives false and turns both permissions off; any other
  // address turns both on. They are set on every call, before the load starts, so one page's
  // choice does not carry over to the next navigate.
  const bool own_page = !address.ends_with(kBioPageFile);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, own_page);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, own_page);
  engine_->navigate(address);
}

bool ExtendedEngineBrowser::goBack() {
  return engine_->goBack();
}
bool ExtendedEngineBrowser::goForward() {
  return engine_->goForward();
}
void ExtendedEngineBrowser::refresh() {
  engine_->refresh();
}
void ExtendedEngineBrowser::stop() {
  engine_->stop();
}
void ExtendedEngineBrowser::setSilent(bool silent) {
  engine_->setSilent(silent);
}
std::string ExtendedEngineBrowser::locationUrl() const {
  return engine_->locationUrl();
}
std::string ExtendedEngineBrowser::bodyInnerHtml() const {
  return engine_->bodyInnerHtml();
}
void ExtendedEngineBrowser::clearBody() {
  engine_->clearBody();
}
std::vector<WebBrowser::Form> ExtendedEngineBrowser::forms() const {
  return engine_->forms();
}
bool ExtendedEngineBrowser::setFormValue(std::size_t form, const std::string& name,
                                         const std::string& value) {
  return engine_->setFormValue(form, name, value);
}
bool ExtendedEngineBrowser::submitForm(std::size_t form) {
  return engine_->submitForm(form);
}

}  // namespace callvane

// C linkage keeps the name unmangled, and default visibility exports it even if the module is
// built with hidden symbols.
extern "C" __attribute__((visibility("default"))) callvane::WebBrowser* callvane_make_extended_browser(
    callvane::WebSession& session, QWidget* host) {
  return new callvane::ExtendedEngineBrowser(session, host);
}

// The loader looks the factory up by name: keep the two in step.
static_assert(sizeof(callvane::ExtendedEngineFactory) == sizeof(&callvane_make_extended_browser));
