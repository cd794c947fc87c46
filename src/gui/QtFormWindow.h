#pragma once

#include <QMainWindow>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "app/FormView.h"

class QAction;
class QMenu;

namespace callvane {

// A top-level window of the program on Qt: a menu bar and a client area in which controls
// stand at absolute places (15 twips to the pixel). Controls and menu items are keyed by
// number (the window's control enum). It reports what the user does through the callbacks;
// what the program sets does not come back as an event.
class QtFormWindow : public QMainWindow {
 public:
  explicit QtFormWindow(QWidget* parent = nullptr);

  QWidget* client() const { return client_; }

  // Controls are children of the client area; menu items live in the menu bar.
  void addControl(int id, QWidget* widget, bool reports_mouse_move = false);
  // A text box that is never shown (it holds page text): the text without a widget.
  void addHiddenText(int id);
  QMenu* addMenu(int id, const QString& caption, QMenu* parent = nullptr);
  QAction* addMenuItem(int id, const QString& caption, QMenu* parent = nullptr);
  QWidget* widget(int id) const;
  QAction* action(int id) const;

  // Window properties, in twips where they are places and sizes.
  Rect windowGeometryTwips() const;
  bool setWindowGeometryTwips(const Rect& twips);
  int clientWidthTwips() const;
  int clientHeightTwips() const;
  WindowState state() const;
  void setState(WindowState state);
  void setShown(bool visible);
  void setBorder(BorderStyle style);
  BorderStyle border() const { return border_; }
  void setOnTop(bool on_top, const Rect& pixels);
  bool onTop() const;

  // Control properties.
  void setControlVisible(int id, bool visible);
  bool controlVisible(int id) const;
  void setControlText(int id, const std::string& text);
  std::string controlText(int id) const;
  void setControlToolTip(int id, const std::string& tip);
  void setControlEnabled(int id, bool enabled);
  void setControlChecked(int id, bool checked);
  bool controlChecked(int id) const;
  void setControlForeColor(int id, std::uint32_t bgr);
  std::uint32_t controlForeColor(int id) const;
  void setControlGeometry(int id, const Rect& twips);
  Rect controlGeometry(int id) const;

  std::function<void(int id, ControlEvent event)> onControl;
  std::function<void()> onBackgroundMouseMove;
  std::function<void()> onResize;
  // The user's minimize, maximize, restore and close (SC_ values).
  std::function<void(std::uintptr_t command)> onSysCommand;
  // The window shown or hidden from outside the program.
  std::function<void(bool shown)> onShowWindow;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  struct Item {
    QWidget* widget = nullptr;
    QAction* action = nullptr;
    QMenu* menu = nullptr;
    std::string text;
    std::uint32_t fore_color = 0;
    bool visible = true;
    bool reports_mouse_move = false;
  };
  Item* find(int id);
  const Item* find(int id) const;
  // Size of the frame around the window's own area, in pixels.
  QSize frameExtra() const;
  void keepFixedSize();
  // A control outside the client area cannot be seen: it is not shown either, so that a
  // browser standing below the compact window is never made.
  void clip(const Item& item);
  void clipAll();
  // The resize handler runs once after a burst of size changes.
  void scheduleResize();

  QWidget* client_;
  std::map<int, Item> items_;
  std::map<QObject*, int> ids_;
  BorderStyle border_ = BorderStyle::Sizable;
  // Set while the program itself changes the window, so that no event is reported for it.
  int applying_ = 0;
  bool resize_pending_ = false;
  bool reported_hidden_ = false;
};

}  // namespace callvane
