/*
 * Puts off making the extended window's browser engine until a page needs it. The public methods
 * forward to an on-demand browser, which calls make() for the real one; that comes from the given
 * factory or else from the loaded module. The session is made here and handed to the engine by
 * reference.
 */
#include "gui/extended/ExtendedPageBrowser.h"

#include <QWidget>

#include "extended/PageWriters.h"
#include "gui/extended/ExtendedEngineBrowser.h"
#include "gui/web/WebEngineLoader.h"
#include "platform/BlankWebBrowser.h"
#include "platform/OnDemandWebBrowser.h"
#include "platform/headless/WebSession.h"

namespace callvane {
namespace {

// Gives null on failure, with the reason in error. The cast is unchecked, so the exported
// function's signature must stay equal to ExtendedEngineFactory.
ExtendedEngineFactory LoadExtendedEngine(std::string& error) {
  return reinterpret_cast<ExtendedEngineFactory>(LoadWebEngineSymbol(kExtendedEngineFactory, error));
}

}  // namespace

// Wraps the fixed host in a function and delegates. The widget is held by reference, so it must
// still exist when the engine is made.
ExtendedPageBrowser::ExtendedPageBrowser(EventLoop& loop, QWidget& host, Factory factory)
    : ExtendedPageBrowser(
          loop, [&host]() -> QWidget& { return host; }, std::move(factory)) {}

// Nothing calls host here, so the window's widgets need not exist yet. The session is declared
// before browser_ and so destroyed after it, which keeps the engine's reference valid to the end.
ExtendedPageBrowser::ExtendedPageBrowser(EventLoop& loop, std::function<QWidget&()> host, Factory factory)
    : loop_(loop),
      host_(std::move(host)),
      factory_(std::move(factory)),
      session_(std::make_unique<WebSession>()) {
  // Until a page is shown the empty page is the blank one: opening the window starts no engine.
  browser_ = std::make_unique<OnDemandWebBrowser>(
      loop, [this] { return make(); }, kClearPageFile);
  browser_->onDocumentComplete = [this](const std::string& address) {
    if (onDocumentComplete) onDocumentComplete(address);
  };
  // A page's new window is refused; there is nowhere to show it.
  browser_->onNewWindow = [] { return true; };
}

ExtendedPageBrowser::~ExtendedPageBrowser() = default;

// Always hands back a browser when the module cannot be loaded: a blank one, after onTrouble has
// been told why. Callers therefore need no separate path for a missing engine.
std::unique_ptr<WebBrowser> ExtendedPageBrowser::make() {
  std::unique_ptr<WebBrowser> engine;
  if (factory_) {
    // A supplied factory must return a browser, as the result is used below without a null check.
    engine = factory_(*session_, host_());
  } else {
    std::string error;
    if (ExtendedEngineFactory factory = LoadExtendedEngine(error)) {
      // The module returns a raw pointer that the caller owns; reset takes it over.
      engine.reset(factory(*session_, &host_()));
    } else {
      if (onTrouble) onTrouble("the extended window cannot show pages (" + error + ")");
      return std::make_unique<BlankWebBrowser>();
    }
  }
  // No script dialogs over the window: a map that cannot find its place says so in the page.
  engine->setSilent(true);
  return engine;
}

bool ExtendedPageBrowser::created() const {
  return browser_->created();
}

void ExtendedPageBrowser::navigate(const std::string& address) {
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
