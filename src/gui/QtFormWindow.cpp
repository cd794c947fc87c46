/*
 * Keeps a table of numbered controls and menu items on a Qt main window and converts between twips
 * and pixels. Setters record the program's wish in the table and apply it to the widget or action;
 * Qt signals and the event filter turn user input into onControl reports. Window events are split
 * into the program's own changes, marked by applying_, and the user's, which go to onSysCommand
 * and onShowWindow. Those reports and the resize report are posted to the next turn of the loop,
 * so a handler can change the window freely.
 */
#include "gui/QtFormWindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTimer>
#include <QWindowStateChangeEvent>
#include <cmath>

#include "platform/OwnChange.h"
#include "platform/WindowSystem.h"

namespace callvane {
namespace {

// Rounds to the nearest pixel; under the default rounding mode an exact half goes to the even
// neighbour, so 2.5 pixels become 2 and 3.5 become 4.
int Px(int twips) {
  return static_cast<int>(std::nearbyint(twips / static_cast<double>(kTwipsPerPixel)));
}

QString FromText(const std::string& text) {
  // The program breaks lines with CR, CR LF or LF.
  QString s = QString::fromStdString(text);
  // CR LF must go first: replacing single CRs before it would turn one break into two.
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return s;
}

// The low byte is red: 0x0000FF gives pure red.
QColor FromBgr(std::uint32_t bgr) {
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                static_cast<int>((bgr >> 16) & 0xFF));
}

}  // namespace

// Without mouse tracking Qt sends moves only while a button is held, and the filter would miss
// plain hovering.
QtFormWindow::QtFormWindow(QWidget* parent) : QMainWindow(parent), client_(new QWidget(this)) {
  setCentralWidget(client_);
  client_->setMouseTracking(true);
  client_->installEventFilter(this);
  setMouseTracking(true);
}

// The client area becomes the parent and thus owns the widget. Buttons and line edits report
// through their signals; labels have no click signal, so eventFilter makes their clicks from mouse
// releases.
void QtFormWindow::addControl(int id, QWidget* widget, bool reports_mouse_move) {
  widget->setParent(client_);
  widget->setMouseTracking(true);
  widget->installEventFilter(this);
  Item& item = items_[id];
  item.widget = widget;
  item.reports_mouse_move = reports_mouse_move;
  ids_[widget] = id;
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    connect(button, &QAbstractButton::clicked, this, [this, id] {
      if (onControl) onControl(id, ControlEvent::Click);
    });
  } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    // textEdited fires for the user's typing but not for setText, so setControlText does not come
    // back as a Change.
    connect(edit, &QLineEdit::textEdited, this, [this, id] {
      if (onControl) onControl(id, ControlEvent::Change);
    });
  }
}

// An entry with neither widget nor action: it just stores text for setControlText and controlText.
void QtFormWindow::addHiddenText(int id) {
  items_[id].visible = false;
}

// The menu's own action stands in for it, so caption, visibility and enabling work as for a plain
// item. Without a parent the menu goes on the menu bar.
QMenu* QtFormWindow::addMenu(int id, const QString& caption, QMenu* parent) {
  QMenu* menu = parent ? parent->addMenu(caption) : menuBar()->addMenu(caption);
  Item& item = items_[id];
  item.menu = menu;
  item.action = menu->menuAction();
  item.text = caption.toStdString();
  return menu;
}

QAction* QtFormWindow::addMenuItem(int id, const QString& caption, QMenu* parent) {
  QAction* action = parent ? parent->addAction(caption) : menuBar()->addAction(caption);
  Item& item = items_[id];
  item.action = action;
  item.text = caption.toStdString();
  connect(action, &QAction::triggered, this, [this, id, action] {
    // The check mark is the program's to set, not the click's.
    if (action->isCheckable()) action->setChecked(!action->isChecked());
    if (onControl) onControl(id, ControlEvent::Click);
  });
  return action;
}

QWidget* QtFormWindow::widget(int id) const {
  const Item* item = find(id);
  return item ? item->widget : nullptr;
}

QAction* QtFormWindow::action(int id) const {
  const Item* item = find(id);
  return item ? item->action : nullptr;
}

QtFormWindow::Item* QtFormWindow::find(int id) {
  auto it = items_.find(id);
  return it == items_.end() ? nullptr : &it->second;
}

const QtFormWindow::Item* QtFormWindow::find(int id) const {
  auto it = items_.find(id);
  return it == items_.end() ? nullptr : &it->second;
}

// What the frame adds around the window's contents. A hidden window counts as frameless here and
// in windowGeometryTwips, so that setting and reading its geometry agree.
QSize QtFormWindow::frameExtra() const {
  if (!isVisible()) return {0, 0};
  return frameGeometry().size() - geometry().size();
}

Rect QtFormWindow::windowGeometryTwips() const {
  const QRect frame = isVisible() ? frameGeometry() : QRect(pos(), size());
  return {frame.x() * kTwipsPerPixel, frame.y() * kTwipsPerPixel, frame.width() * kTwipsPerPixel,
          frame.height() * kTwipsPerPixel};
}

// Takes the outer size, frame included: a 400 pixel wide request with a 10 pixel frame resizes the
// contents to 390. Sizes are held to at least one pixel.
bool QtFormWindow::setWindowGeometryTwips(const Rect& twips) {
  if (state() != WindowState::Normal) return false;
  OwnChange applying(applying_);
  const QSize extra = frameExtra();
  // The limits left by an earlier keepFixedSize would stop the resize, so they are lifted first
  // and set again at the new size.
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  move(Px(twips.left), Px(twips.top));
  resize(std::max(1, Px(twips.width) - extra.width()), std::max(1, Px(twips.height) - extra.height()));
  keepFixedSize();
  // Qt holds back the resize event of a hidden window until it is shown, so the controls are
  // clipped here as well.
  clipAll();
  return true;
}

int QtFormWindow::clientWidthTwips() const {
  return (isVisible() ? client_->width() : width()) * kTwipsPerPixel;
}

// Before the window is shown the layout has not sized the client area, so its height is worked out
// from the window and the menu bar's preferred height, never below zero.
int QtFormWindow::clientHeightTwips() const {
  if (isVisible()) return client_->height() * kTwipsPerPixel;
  return std::max(0, height() - menuBar()->sizeHint().height()) * kTwipsPerPixel;
}

// A window can carry both flags when it was minimized from maximized; minimized wins.
WindowState QtFormWindow::state() const {
  const Qt::WindowStates s = windowState();
  if (s & Qt::WindowMinimized) return WindowState::Minimized;
  if (s & Qt::WindowMaximized) return WindowState::Maximized;
  return WindowState::Normal;
}

void QtFormWindow::setState(WindowState state) {
  if (state == this->state()) return;
  OwnChange applying(applying_);
  // Clears just these two flags, so that others, such as full screen, survive the change.
  Qt::WindowStates s = windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
  if (state == WindowState::Minimized) s |= Qt::WindowMinimized;
  if (state == WindowState::Maximized) s |= Qt::WindowMaximized;
  setWindowState(s);
  if (state != WindowState::Minimized) keepFixedSize();
}

void QtFormWindow::setShown(bool visible) {
  if (visible == isVisible()) return;
  OwnChange applying(applying_);
  // Once the program itself shows or hides the window, an earlier reported hide no longer awaits
  // its matching show.
  reported_hidden_ = false;
  setVisible(visible);
}

// The style is recorded even when the window is not in its normal state; the size limits then
// follow with a later state or geometry change. Lifting them first lets a window that was fixed
// become sizable again.
void QtFormWindow::setBorder(BorderStyle style) {
  border_ = style;
  if (state() != WindowState::Normal) return;
  OwnChange applying(applying_);
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  keepFixedSize();
}

// Freezes whatever size the window has now, so it must run after a resize, not before.
void QtFormWindow::keepFixedSize() {
  if (border_ == BorderStyle::FixedSingle) setFixedSize(size());
}

void QtFormWindow::setOnTop(bool on_top, const Rect& pixels) {
  OwnChange applying(applying_);
  // The flag is touched only on a real change, which spares the window being remade each time the
  // position is set.
  if (onTop() != on_top) {
    const bool was_visible = isVisible();
    // Changing the flags makes a new native window, hidden: show it again as it was.
    setWindowFlag(Qt::WindowStaysOnTopHint, on_top);
    if (was_visible) show();
  }
  if (state() == WindowState::Normal) {
    setWindowGeometryTwips({pixels.left * kTwipsPerPixel, pixels.top * kTwipsPerPixel,
                            pixels.width * kTwipsPerPixel, pixels.height * kTwipsPerPixel});
  }
}

bool QtFormWindow::onTop() const {
  return windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

// Stores the wish and leaves it to clip to decide whether the widget is really shown.
void QtFormWindow::setControlVisible(int id, bool visible) {
  Item* item = find(id);
  if (!item) return;
  item->visible = visible;
  if (item->widget) clip(*item);
  if (item->action) item->action->setVisible(visible);
}

bool QtFormWindow::controlVisible(int id) const {
  const Item* item = find(id);
  return item ? item->visible : false;
}

void QtFormWindow::setControlText(int id, const std::string& text) {
  Item* item = find(id);
  if (!item) return;
  item->text = text;
  const QString shown = FromText(text);
  if (auto* label = qobject_cast<QLabel*>(item->widget)) {
    label->setText(shown);
  } else if (auto* edit = qobject_cast<QLineEdit*>(item->widget)) {
    // Setting equal text again would move the cursor and drop the selection while the user is
    // typing.
    if (edit->text() != shown) edit->setText(shown);
  } else if (auto* button = qobject_cast<QAbstractButton*>(item->widget)) {
    button->setText(shown);
  } else if (item->action) {
    item->action->setText(shown);
  }
}

std::string QtFormWindow::controlText(int id) const {
  const Item* item = find(id);
  if (!item) return {};
  // What the user typed counts; labels and captions keep the program's own line breaks.
  if (auto* edit = qobject_cast<QLineEdit*>(item->widget)) return edit->text().toStdString();
  return item->text;
}

void QtFormWindow::setControlToolTip(int id, const std::string& tip) {
  Item* item = find(id);
  if (!item) return;
  if (item->widget) item->widget->setToolTip(FromText(tip));
  if (item->action) item->action->setToolTip(FromText(tip));
}

void QtFormWindow::setControlEnabled(int id, bool enabled) {
  Item* item = find(id);
  if (!item) return;
  if (item->widget) item->widget->setEnabled(enabled);
  if (item->action) item->action->setEnabled(enabled);
}

void QtFormWindow::setControlChecked(int id, bool checked) {
  Item* item = find(id);
  if (!item) return;
  if (auto* button = qobject_cast<QAbstractButton*>(item->widget)) {
    // Clearing one option of a group needs the group's exclusivity off for a moment.
    const bool exclusive = button->autoExclusive();
    button->setAutoExclusive(false);
    // setChecked does not emit clicked, so the program's own change is not reported as a Click.
    button->setChecked(checked);
    button->setAutoExclusive(exclusive);
  }
  if (item->action && !item->menu) {
    // Only a checked item shows the mark's place, as the platform's menus do.
    item->action->setCheckable(checked);
    item->action->setChecked(checked);
  }
}

bool QtFormWindow::controlChecked(int id) const {
  const Item* item = find(id);
  if (!item) return false;
  if (auto* button = qobject_cast<QAbstractButton*>(item->widget)) return button->isChecked();
  return item->action ? item->action->isChecked() : false;
}

// Labels, line edits and buttons draw their text from different palette roles, so all three are
// set. Entries without a widget are ignored and keep their stored colour.
void QtFormWindow::setControlForeColor(int id, std::uint32_t bgr) {
  Item* item = find(id);
  if (!item || !item->widget) return;
  item->fore_color = bgr;
  QPalette palette = item->widget->palette();
  palette.setColor(QPalette::WindowText, FromBgr(bgr));
  palette.setColor(QPalette::Text, FromBgr(bgr));
  palette.setColor(QPalette::ButtonText, FromBgr(bgr));
  item->widget->setPalette(palette);
}

std::uint32_t QtFormWindow::controlForeColor(int id) const {
  const Item* item = find(id);
  return item ? item->fore_color : 0;
}

void QtFormWindow::setControlGeometry(int id, const Rect& twips) {
  Item* item = find(id);
  if (!item || !item->widget) return;
  item->widget->setGeometry(Px(twips.left), Px(twips.top), Px(twips.width), Px(twips.height));
  // The new place may lie inside or outside the client area, so visibility is decided again.
  clip(*item);
}

// Shows a control when the program wants it and it overlaps the client area. With a client 300
// pixels wide, a control starting at x 300 is hidden and one at 299 is shown. The test uses
// isVisibleTo because isVisible is false for everything while the window is hidden.
void QtFormWindow::clip(const Item& item) {
  if (!item.widget) return;
  const QRect client(0, 0, clientWidthTwips() / kTwipsPerPixel, clientHeightTwips() / kTwipsPerPixel);
  const bool seen = item.visible && client.intersects(item.widget->geometry());
  if (item.widget->isVisibleTo(client_) != seen) item.widget->setVisible(seen);
}

void QtFormWindow::clipAll() {
  for (const auto& [id, item] : items_) clip(item);
}

// Gives the rounded pixel position back in twips, so the result can differ slightly from what was
// set.
Rect QtFormWindow::controlGeometry(int id) const {
  const Item* item = find(id);
  if (!item || !item->widget) return {};
  const QRect r = item->widget->geometry();
  return {r.x() * kTwipsPerPixel, r.y() * kTwipsPerPixel, r.width() * kTwipsPerPixel,
          r.height() * kTwipsPerPixel};
}

bool QtFormWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseMove) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // Moves with a button down belong to the widget, for instance selecting text, and are not
    // reported.
    if (mouse->buttons() != Qt::NoButton) return false;
    if (watched == client_) {
      if (onBackgroundMouseMove) onBackgroundMouseMove();
      return false;
    }
    auto it = ids_.find(watched);
    if (it == ids_.end()) return false;
    const Item* item = find(it->second);
    if (item && item->reports_mouse_move && onControl) onControl(it->second, ControlEvent::MouseMove);
    // A move over a control is not a move over the background.
    return true;
  }
  // Counts as a click when the left button is released inside the label; dragging off it before
  // letting go cancels the click.
  if (event->type() == QEvent::MouseButtonRelease && qobject_cast<QLabel*>(watched)) {
    auto it = ids_.find(watched);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (it != ids_.end() && mouse->button() == Qt::LeftButton &&
        static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint()) && onControl) {
      onControl(it->second, ControlEvent::Click);
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void QtFormWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  // The resize layout follows every change of state, the program's own too (a restored window
  // takes its face's size); only the user's changes go to the window procedure.
  scheduleResize();
  if (applying_ > 0) return;
  const Qt::WindowStates old_state = static_cast<QWindowStateChangeEvent*>(event)->oldState();
  const Qt::WindowStates new_state = windowState();
  std::uintptr_t command = 0;
  // Compares the flags before and after, so the command names what changed: maximized to normal
  // gives SC_RESTORE, while a change in other flags leaves 0 and nothing is sent.
  if ((new_state & Qt::WindowMinimized) && !(old_state & Qt::WindowMinimized))
    command = SC_MINIMIZE;
  else if ((new_state & Qt::WindowMaximized) && !(old_state & Qt::WindowMaximized))
    command = SC_MAXIMIZE;
  else if (!(new_state & (Qt::WindowMinimized | Qt::WindowMaximized)) &&
           (old_state & (Qt::WindowMinimized | Qt::WindowMaximized)))
    command = SC_RESTORE;
  if (command == 0) return;
  // Reported after Qt has finished with the change: the handler may change the window again.
  QTimer::singleShot(0, this, [this, command] {
    // The handler is checked again since it may have been cleared while this waited; the timer
    // itself is dropped if the window is destroyed first.
    if (onSysCommand) onSysCommand(command);
  });
}

// Clipping happens at once so that no control appears in the wrong place, while the presenter's
// layout waits for the loop.
void QtFormWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  clipAll();
  scheduleResize();
}

// Several resizes before the loop's next turn lead to one onResize, which then sees the final
// size.
void QtFormWindow::scheduleResize() {
  if (resize_pending_) return;
  resize_pending_ = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before the call, so that a resize made by the handler schedules another report.
    resize_pending_ = false;
    if (onResize) onResize();
  });
}

void QtFormWindow::closeEvent(QCloseEvent* event) {
  // A close made by the program, or one with no handler to ask, goes straight through.
  if (applying_ > 0 || !onSysCommand) {
    event->accept();
    return;
  }
  // The user's close goes through the window's procedure; the program closes the window.
  event->ignore();
  QTimer::singleShot(0, this, [this] {
    if (onSysCommand) onSysCommand(SC_CLOSE);
  });
}

void QtFormWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Spontaneous events come from the window system. A show is reported just when a hide was
  // reported before it, so the first appearance stays silent and the two reports come in pairs.
  if (!event->spontaneous() || applying_ > 0 || !reported_hidden_) return;
  reported_hidden_ = false;
  QTimer::singleShot(0, this, [this] {
    if (onShowWindow) onShowWindow(true);
  });
}

void QtFormWindow::hideEvent(QHideEvent* event) {
  QMainWindow::hideEvent(event);
  // A minimized window is hidden too; that is reported as the minimize.
  if (!event->spontaneous() || applying_ > 0 || reported_hidden_ || isMinimized()) return;
  reported_hidden_ = true;
  QTimer::singleShot(0, this, [this] {
    if (onShowWindow) onShowWindow(false);
  });
}

}  // namespace callvane
