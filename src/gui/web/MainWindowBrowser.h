#pragma once

#include <functional>
#include <string>

#include "platform/OnDemandWebBrowser.h"

class QWidget;

namespace callvane {

class EventLoop;
class WebSession;

// The main window's browser in the windowed program: Qt WebEngine filling the window's browser
// area, made when a page other than the blank one is first loaded or when the area is first
// shown (call watchHost once the area exists). The engine is loaded then, from its module. It
// shares the web session with the web lookup's own requests. When the module cannot be loaded
// the pages are read without being shown (the headless browser), and onTrouble says why.
class MainWindowBrowser : public OnDemandWebBrowser {
 public:
  MainWindowBrowser(EventLoop& loop, WebSession& session, std::function<QWidget*()> host);

  void watchHost();

  std::function<void(const std::string& what)> onTrouble;

 private:
  std::unique_ptr<WebBrowser> make(EventLoop& loop, WebSession& session);

  std::function<QWidget*()> host_;
};

}  // namespace callvane
