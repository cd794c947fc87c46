#pragma once

#include <functional>

#include "gui/web/OnDemandWebBrowser.h"

class QWidget;

namespace callvane {

class EventLoop;
class WebSession;

// The main window's browser in the windowed program: Qt WebEngine filling the window's browser
// area, made when a page other than the blank one is first loaded or when the area is first
// shown (call watchHost once the area exists). It shares the web session with the web lookup's
// own requests.
class MainWindowBrowser : public OnDemandWebBrowser {
 public:
  MainWindowBrowser(EventLoop& loop, WebSession& session, std::function<QWidget*()> host);

  void watchHost();

 private:
  std::function<QWidget*()> host_;
};

}  // namespace callvane
