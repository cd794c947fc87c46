/*
 * Adapts a QtFormWindow to the typed view interface that presenters work with. Calls go down by
 * turning the control enum into the window's integer id, and reports come up through callbacks
 * that turn the id back and pass it to the presenter. Geometry is in twips on both sides except in
 * setTopMost, which takes pixels.
 */
#pragma once

#include <QApplication>

#include "app/FormView.h"
#include "gui/QtFormWindow.h"

namespace callvane {

// A FormView on a QtFormWindow: the control enum is the window's control number, and the
// window's reports go to the presenter set with setEvents. Base is the window's view
// interface when it adds to FormView.
template <typename Control, typename Base = FormView<Control>>
class QtFormView : public Base {
 public:
  // The callbacks look up events() at the moment of each report, so a presenter may be set after
  // construction, and a report that finds none is dropped. They capture this, so the view has to
  // stay at its address while the window lives.
  QtFormView() {
    window_.onControl = [this](int id, ControlEvent e) {
      if (auto* ev = this->events()) ev->OnControl(static_cast<Control>(id), e);
    };
    window_.onBackgroundMouseMove = [this] {
      if (auto* ev = this->events()) ev->Form_MouseMove();
    };
    window_.onResize = [this] {
      if (auto* ev = this->events()) ev->Form_Resize();
    };
    window_.onSysCommand = [this](std::uintptr_t command) {
      if (auto* ev = this->events()) ev->Form_SysCommand(command);
    };
    window_.onShowWindow = [this](bool shown) {
      if (auto* ev = this->events()) ev->Form_ShowWindow(shown);
    };
  }

  QtFormWindow& window() { return window_; }
  const QtFormWindow& window() const { return window_; }

  void setCaption(const std::string& caption) override {
    window_.setWindowTitle(QString::fromStdString(caption));
  }
  Rect windowGeometry() const override { return window_.windowGeometryTwips(); }
  // Returns false and changes nothing while the window is minimized or maximized.
  bool setWindowGeometry(const Rect& twips) override { return window_.setWindowGeometryTwips(twips); }
  int clientWidth() const override { return window_.clientWidthTwips(); }
  int clientHeight() const override { return window_.clientHeightTwips(); }
  WindowState windowState() const override { return window_.state(); }
  void setWindowState(WindowState state) override { window_.setState(state); }
  bool windowVisible() const override { return window_.isVisible(); }
  void setWindowVisible(bool visible) override { window_.setShown(visible); }
  void setBorderStyle(BorderStyle style) override { window_.setBorder(style); }
  void setTopMost(bool on_top, const Rect& pixels) override { window_.setOnTop(on_top, pixels); }
  bool topMost() const override { return window_.onTop(); }
  // Raising changes the stacking order and activating asks for keyboard focus; neither implies the
  // other.
  void bringToTop() override {
    window_.raise();
    window_.activateWindow();
  }
  // Paints at once instead of queueing an update, so the change shows even if the caller keeps the
  // UI thread busy afterwards.
  void redraw() override { window_.repaint(); }
  // Zero as duration keeps the alert going until the window becomes active.
  void flash() override { QApplication::alert(&window_, 0); }

  void setVisible(Control c, bool visible) override { window_.setControlVisible(Id(c), visible); }
  // Tells what was asked for with setVisible, not whether the control can be seen now.
  bool isVisible(Control c) const override { return window_.controlVisible(Id(c)); }
  void setText(Control c, const std::string& text) override { window_.setControlText(Id(c), text); }
  std::string text(Control c) const override { return window_.controlText(Id(c)); }
  void setToolTip(Control c, const std::string& tip) override { window_.setControlToolTip(Id(c), tip); }
  void setEnabled(Control c, bool enabled) override { window_.setControlEnabled(Id(c), enabled); }
  void setChecked(Control c, bool checked) override { window_.setControlChecked(Id(c), checked); }
  bool isChecked(Control c) const override { return window_.controlChecked(Id(c)); }
  void setForeColor(Control c, std::uint32_t bgr) override { window_.setControlForeColor(Id(c), bgr); }
  std::uint32_t foreColor(Control c) const override { return window_.controlForeColor(Id(c)); }
  void setGeometry(Control c, const Rect& twips) override { window_.setControlGeometry(Id(c), twips); }
  Rect geometry(Control c) const override { return window_.controlGeometry(Id(c)); }

 protected:
  // Must stay the exact reverse of the cast in onControl, and controls have to be registered under
  // the same numbers.
  static int Id(Control c) { return static_cast<int>(c); }

 private:
  QtFormWindow window_;
};

}  // namespace callvane
