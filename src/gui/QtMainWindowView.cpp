/*
 * Builds the main window's widgets and menus once, in the constructor, and registers each with the
 * form window under its MainControl number. Later calls reach a widget by that number, not by a
 * pointer kept here. Widgets are children of the client area and get neither place nor text here,
 * while menu entries get their captions at once. The tool buttons put off loading their pictures
 * until they are first shown.
 */
#include "gui/QtMainWindowView.h"

#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>

namespace callvane {
namespace {

using C = MainControl;

// Sets a button's picture when the button is first shown: looking the pictures up loads the
// icon theme and image readers, which the compact face never needs.
class PictureWhenShown : public QObject {
 public:
  // The button is this object's parent, so a filter whose button is never shown is deleted along
  // with the button.
  PictureWhenShown(QToolButton& button, QStyle::StandardPixmap pixmap) : QObject(&button), pixmap_(pixmap) {
    button.installEventFilter(this);
  }

  // Returns false for every event, so the button still handles its own show. The work is done
  // once: the filter takes itself off, then uses deleteLater because it is still running inside
  // its own method and must not be destroyed there.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      auto* button = static_cast<QToolButton*>(watched);
      button->setIcon(button->style()->standardIcon(pixmap_));
      button->removeEventFilter(this);
      deleteLater();
    }
    return false;
  }

 private:
  QStyle::StandardPixmap pixmap_;
};

// The design's 8.25-point faces at 96 dots per inch.
QFont DesignFont() {
  // 8.25 points × 96 / 72 = 11 pixels. A pixel size keeps the text in step with the controls'
  // fixed places whatever the screen's reported density.
  QFont font(QStringLiteral("Sans Serif"));
  font.setPixelSize(11);
  return font;
}

}  // namespace

QtMainWindowView::QtMainWindowView() {
  QtFormWindow& w = window();
  w.setFont(DesignFont());
  QWidget* client = w.client();

  // A link label gets the hand cursor and also reports mouse movement. Plain text format keeps
  // markup in a label's text from being interpreted.
  auto label = [&](C id, bool link = false) {
    auto* l = new QLabel(client);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (link) l->setCursor(Qt::PointingHandCursor);
    w.addControl(static_cast<int>(id), l, link);
  };
  auto picture = [&](C id, QStyle::StandardPixmap pixmap) {
    auto* b = new QToolButton(client);
    // Not a leak: the button passed in becomes the owner.
    new PictureWhenShown(*b, pixmap);
    b->setAutoRaise(false);
    w.addControl(static_cast<int>(id), b);
  };
  auto button = [&](C id) { w.addControl(static_cast<int>(id), new QPushButton(client)); };

  // The browser face.
  auto* address = new QLineEdit(client);
  w.addControl(static_cast<int>(C::txtAddress), address);
  button(C::cmdGo);
  picture(C::cmdBack, QStyle::SP_ArrowBack);
  picture(C::cmdForward, QStyle::SP_ArrowForward);
  picture(C::cmdStop, QStyle::SP_BrowserStop);
  picture(C::cmdRefresh, QStyle::SP_BrowserReload);
  auto* browser = new QWidget(client);
  // A plain widget paints no background by itself; this gives the area a filled one while no
  // browser covers it.
  browser->setAutoFillBackground(true);
  w.addControl(static_cast<int>(C::WebBrowser1), browser);
  // The compact face.
  label(C::lbllabel1);
  label(C::lblLookupCallsign);
  // The hidden page text and the test button.
  w.addHiddenText(static_cast<int>(C::source));
  button(C::cmdCommand1);

  // The lookup-type panel.
  label(C::warnLabel1);
  // Both radio buttons share the client area as parent, so Qt makes them exclusive: checking one
  // unchecks the other. A further radio button with this parent would join the same group.
  for (C option : {C::warnoptLookupTypeXML, C::warnoptLookupTypeHTTP}) {
    auto* o = new QRadioButton(client);
    w.addControl(static_cast<int>(option), o);
  }
  label(C::warnlblForInformation);
  label(C::warnlLabel2, true);
  button(C::warnCommand1);

  // The password panel.
  label(C::passLabel1);
  label(C::passLabel2);
  label(C::passLabel3, true);
  label(C::lblUsername);
  label(C::lblPassword);
  w.addControl(static_cast<int>(C::txtpassUserName), new QLineEdit(client));
  auto* password = new QLineEdit(client);
  // Only the display is masked; the widget's text is still what the user typed.
  password->setEchoMode(QLineEdit::Password);
  w.addControl(static_cast<int>(C::passPassword), password);
  button(C::passCommand1);

  // The menu bar, in its order.
  QMenu* setup = w.addMenu(static_cast<int>(C::mnuSetup), QStringLiteral("Setup"));
  w.addMenuItem(static_cast<int>(C::mnuShowExtendedAlways), QStringLiteral("Show Extended Info Always"),
                setup);
  w.addMenuItem(static_cast<int>(C::mnuChangeLookupType), QStringLiteral("Change Lookup Type to Use"), setup);
  w.addMenuItem(static_cast<int>(C::mnuSetPassword), QStringLiteral("Set Username and Password"), setup);
  // Passing setup nests this as a submenu; its two items then take debug as their parent, so it
  // must be made before them.
  QMenu* debug = w.addMenu(static_cast<int>(C::mnuDebugOnOff), QStringLiteral("Debug On/Off"), setup);
  w.addMenuItem(static_cast<int>(C::mnuDebugOn), QStringLiteral("Debug On"), debug);
  w.addMenuItem(static_cast<int>(C::mnuDebugOff), QStringLiteral("Debug Off"), debug);
  w.addMenuItem(static_cast<int>(C::mnuShowExtended), QStringLiteral("Show Extended Info"));
  w.addMenuItem(static_cast<int>(C::mnuAbout), QStringLiteral("About"));
  w.addMenuItem(static_cast<int>(C::mnuUpdateAvailable), QStringLiteral("** Update Available **"));
}

QWidget* QtMainWindowView::browserHost() const {
  return window().widget(static_cast<int>(MainControl::WebBrowser1));
}

}  // namespace callvane
