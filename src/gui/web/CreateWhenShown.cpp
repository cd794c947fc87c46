/*
 * Makes the browser at once if its place is already visible, and otherwise leaves an event filter
 * to do it at the first show.
 */
#include "gui/web/CreateWhenShown.h"

#include <QEvent>
#include <QWidget>

#include "platform/OnDemandWebBrowser.h"

namespace callvane {
namespace {

class ShowWatch : public QObject {
 public:
  ShowWatch(QWidget& place, OnDemandWebBrowser& browser) : QObject(&place), browser_(browser) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      // The watch is retired before the browser is made, so a show event during creation cannot
      // start it again.
      watched->removeEventFilter(this);
      deleteLater();
      browser_.browser();
    }
    return false;
  }

 private:
  OnDemandWebBrowser& browser_;
};

}  // namespace

void CreateWhenShown(QWidget& place, OnDemandWebBrowser& browser) {
  if (place.isVisible()) {
    browser.browser();
    return;
  }
  place.installEventFilter(new ShowWatch(place, browser));
}

}  // namespace callvane
