#include "gui/web/MainWindowBrowser.h"

#include <QWidget>
#include <utility>

#include "gui/web/CreateWhenShown.h"
#include "gui/web/WebEngineBrowser.h"

namespace callvane {

MainWindowBrowser::MainWindowBrowser(EventLoop& loop, WebSession& session, std::function<QWidget*()> host)
    : OnDemandWebBrowser(loop,
                         [&session, this] { return std::make_unique<WebEngineBrowser>(session, host_()); }),
      host_(std::move(host)) {}

void MainWindowBrowser::watchHost() {
  if (QWidget* host = host_()) CreateWhenShown(*host, *this);
}

}  // namespace callvane
