/*
 * Builds the window's controls and menus and registers each under its enum value cast to int, the
 * number by which the form window finds it again. Text goes through QtFormView except for the
 * address box, whose line breaks are converted on the way in and out. Background colours are
 * painted through the widget's palette and also kept in back_, which is what backColor answers
 * from.
 */
#include "gui/extended/QtExtendedView.h"

#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

namespace callvane {
namespace {

using C = ExtendedControl;

// The constructor turns each of these into a single-line edit. txtAddresslabel is left out because
// it needs a box with several lines.
constexpr C kBoxes[] = {C::txtEffDate, C::txtExpDate,    C::txtClass,    C::txtLookups,  C::txtLat,
                        C::txtLong,    C::txtCodes,      C::txtAreaCode, C::txtTimeZone, C::txtGMTOffset,
                        C::txtDST,     C::txtQSLManager, C::txtURL,      C::txtEmail,    C::txtIOTA};

// Red is in the lowest byte and bits above the third byte are ignored: 0xFF8000 gives red 0, green
// 128, blue 255.
QColor FromBgr(std::uint32_t bgr) {
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                static_cast<int>((bgr >> 16) & 0xFF));
}

}  // namespace

QtExtendedView::QtExtendedView() {
  QtFormWindow& w = window();
  QFont bold(QStringLiteral("Sans Serif"));
  bold.setPixelSize(11);
  bold.setBold(true);
  w.setFont(bold);
  w.client()->setAutoFillBackground(true);

  auto label = [&](C c, Qt::Alignment align) {
    auto* l = new QLabel(w.client());
    // Left to itself, QLabel guesses the format and would render text that looks like HTML as
    // markup.
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(align | Qt::AlignVCenter);
    w.addControl(static_cast<int>(c), l);
    return l;
  };
  QLabel* call = label(C::lblCallsign, Qt::AlignHCenter);
  QFont call_font = bold;
  call_font.setPixelSize(13);
  call->setFont(call_font);
  for (int i = 0; i < 15; ++i) label(Indexed(C::lblname0, i), Qt::AlignHCenter);
  label(C::lblQslS, Qt::AlignHCenter);
  label(C::lblQSL, Qt::AlignLeft);
  QLabel* update = label(C::lblLastUpdate, Qt::AlignRight);
  QFont serif(QStringLiteral("Serif"));
  serif.setPixelSize(11);
  serif.setBold(true);
  update->setFont(serif);
  label(C::StatusBar, Qt::AlignLeft)->setFrameStyle(QFrame::Panel | QFrame::Sunken);

  for (C box : kBoxes) w.addControl(static_cast<int>(box), new QLineEdit(w.client()));
  address_label_ = new QPlainTextEdit(w.client());
  w.addControl(static_cast<int>(C::txtAddresslabel), address_label_);

  auto* web = new QToolButton(w.client());
  web->setText(QString::fromUtf8("\u2197"));
  w.addControl(static_cast<int>(C::cmdWebPage), web);
  auto* mail = new QToolButton(w.client());
  mail->setText(QStringLiteral("@"));
  w.addControl(static_cast<int>(C::cmdEmail), mail);
  for (C button : {C::cmdPicture0, C::cmdPicture1, C::cmdPicture2, C::cmdPicture3, C::cmdCopyToClipboard,
                   C::cmdCloseBottom})
    w.addControl(static_cast<int>(button), new QPushButton(w.client()));

  auto* frame = new QGroupBox(w.client());
  w.addControl(static_cast<int>(C::FraFindMap), frame);
  // Sharing the frame as parent also makes the two options exclusive, since Qt unchecks a radio
  // button when its sibling is checked.
  for (C option : {C::OptFindMapBy0, C::OptFindMapBy1}) {
    auto* radio = new QRadioButton(w.client());
    w.addControl(static_cast<int>(option), radio);
    // The options stand inside the frame, placed relative to it.
    radio->setParent(frame);
  }

  w.addControl(static_cast<int>(C::WebBrowser1), new QWidget(w.client()));
  // The status line stays in front of whatever reaches the bottom edge.
  w.widget(static_cast<int>(C::StatusBar))->raise();

  QMenu* setup = w.addMenu(static_cast<int>(C::mnuSetup), QStringLiteral("Setup"));
  for (C item : {C::mnuSetonTop, C::mnuOpeninBrowser, C::mnuSetbackgroundColor, C::mnuSetLabelColor,
                 C::mnusetlabelTextColor, C::mnuSetInfoColor, C::mnuSetInfoTextColor})
    w.addMenuItem(static_cast<int>(item), QString(), setup);
  QMenu* maps = w.addMenu(static_cast<int>(C::mnuMaps), QStringLiteral("Maps"));
  QMenu* find = w.addMenu(static_cast<int>(C::mnuFindMap), QStringLiteral("Find Location by"), maps);
  for (C item : {C::mnuFindMapBy0, C::mnuFindMapBy1}) w.addMenuItem(static_cast<int>(item), QString(), find);
  QMenu* set = w.addMenu(static_cast<int>(C::mnuMapSet), QStringLiteral("MapSet to Use"), maps);
  for (C item : {C::mnuMapSettoUse0, C::mnuMapSettoUse1, C::mnuMapSettoUse2})
    w.addMenuItem(static_cast<int>(item), QString(), set);
}

// The pointer is used without a check, which relies on the constructor having registered
// WebBrowser1.
QWidget& QtExtendedView::browserHost() const {
  return *window().widget(static_cast<int>(C::WebBrowser1));
}

void QtExtendedView::setBackColor(ExtendedControl c, std::uint32_t bgr) {
  // Stored before the widget is looked up, so backColor also answers for a control that has no
  // widget.
  back_[c] = bgr;
  // Form is not registered as a control; its colour goes to the client area behind the others.
  QWidget* widget = c == C::Form ? window().client() : window().widget(static_cast<int>(c));
  if (!widget) return;
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, FromBgr(bgr));
  // Text boxes fill their background with Base, labels and plain widgets with Window, so both
  // roles are set.
  palette.setColor(QPalette::Base, FromBgr(bgr));
  widget->setPalette(palette);
  // A label does not paint its own background by default, and the new colour would stay unseen.
  widget->setAutoFillBackground(true);
}

std::uint32_t QtExtendedView::backColor(ExtendedControl c) const {
  auto it = back_.find(c);
  // Zero is also the value of black, so a caller cannot tell a colour never set from black.
  return it == back_.end() ? 0 : it->second;
}

void QtExtendedView::setText(ExtendedControl c, const std::string& text) {
  if (c != C::txtAddresslabel) {
    QtFormView::setText(c, text);
    return;
  }
  QString shown = QString::fromStdString(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  address_label_->setPlainText(shown);
}

std::string QtExtendedView::text(ExtendedControl c) const {
  if (c != C::txtAddresslabel) return QtFormView::text(c);
  // The box returns LF between lines, so the CR LF form is rebuilt here. Text set with a bare LF
  // therefore reads back with CR LF.
  QString typed = address_label_->toPlainText();
  typed.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  return typed.toStdString();
}

}  // namespace callvane
