/*
 * Supplies the browser when the base class asks for one: the web engine in the host widget if its
 * module loads, otherwise the headless browser on the same session.
 */
#include "gui/web/MainWindowBrowser.h"

#include <QWidget>
#include <utility>

#include "gui/web/CreateWhenShown.h"
#include "gui/web/WebEngineLoader.h"
#include "platform/headless/GumboWebBrowser.h"

namespace callvane {

// The base receives this callback before host_ is initialised, so it must not run during
// construction.
MainWindowBrowser::MainWindowBrowser(EventLoop& loop, WebSession& session, std::function<QWidget*()> host)
    : OnDemandWebBrowser(loop, [this, &loop, &session] { return make(loop, session); }),
      host_(std::move(host)) {}

std::unique_ptr<WebBrowser> MainWindowBrowser::make(EventLoop& loop, WebSession& session) {
  std::string error;
  if (WebEngineFactory factory = LoadWebEngine(error))
    return std::unique_ptr<WebBrowser>(factory(session, host_()));
  if (onTrouble) onTrouble("the web browser cannot be shown (" + error + "); web pages are read without it");
  return std::make_unique<GumboWebBrowser>(loop, session);
}

void MainWindowBrowser::watchHost() {
  if (QWidget* host = host_()) CreateWhenShown(*host, *this);
}

}  // namespace callvane
