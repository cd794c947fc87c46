/*
 * Keeps a form's properties and mirrors them to a system window that may not exist yet. Window
 * setters store the value in the headless base, then call prepared(), which makes the window if it
 * can and attaches the controls, and pass the value on if there is a window. Window getters use
 * window() instead, so reading makes no window, and fall back on the base's value when there is
 * none. Control properties go to Win32Controls alone, keyed by the control's number. Derived
 * classes supply the window through window() and makeWindow().
 */
#pragma once

#include "platform/headless/HeadlessFormView.h"
#include "platform/win32/Win32Controls.h"
#include "platform/win32/Win32WindowFace.h"

namespace callvane {

// A FormView drawn on a system window: the window's own properties go to the window, the
// controls' to Win32Controls, and the user's actions come back to the presenter. Until the
// window exists everything is kept and applied when it comes. Base is the window's view
// interface when it adds to FormView.
template <typename Control, typename Base = FormView<Control>>
class Win32FormView : public HeadlessFormView<Control, Base> {
  using Kept = HeadlessFormView<Control, Base>;

 public:
  // The callbacks look the presenter up at each event, so an event with none set does nothing and
  // a presenter may be set after construction.
  Win32FormView()
      : controls_(
            [this](int id, ControlEvent e) {
              if (auto* ev = this->events()) ev->OnControl(static_cast<Control>(id), e);
            },
            [this] {
              if (auto* ev = this->events()) ev->Form_MouseMove();
            },
            [this] {
              if (auto* ev = this->events()) ev->Form_Resize();
            }) {}

  Win32Controls& controls() { return controls_; }
  const Win32Controls& controls() const { return controls_; }

  void setCaption(const std::string& caption) override {
    Kept::setCaption(caption);
    if (void* w = prepared()) win32::SetCaption(w, caption);
  }
  Rect windowGeometry() const override {
    Rect r;
    void* w = window();
    // The user may have moved or sized the window since the last set, so the live window is asked
    // first; the kept value also serves when that query fails.
    return w != nullptr && win32::GetGeometry(w, r) ? r : Kept::windowGeometry();
  }
  bool setWindowGeometry(const Rect& twips) override {
    // The base can refuse the geometry; the window is then neither made nor touched.
    if (!Kept::setWindowGeometry(twips)) return false;
    if (void* w = prepared()) {
      Win32Controls::Quiet quiet(controls_);
      win32::SetGeometry(w, twips);
    }
    return true;
  }
  int clientWidth() const override {
    int width = 0, height = 0;
    void* w = window();
    return w != nullptr && win32::GetClientSize(w, width, height) ? width : Kept::clientWidth();
  }
  int clientHeight() const override {
    int width = 0, height = 0;
    void* w = window();
    return w != nullptr && win32::GetClientSize(w, width, height) ? height : Kept::clientHeight();
  }
  WindowState windowState() const override {
    WindowState state = WindowState::Normal;
    void* w = window();
    return w != nullptr && win32::GetState(w, state) ? state : Kept::windowState();
  }
  void setWindowState(WindowState state) override {
    Kept::setWindowState(state);
    if (void* w = prepared()) {
      Win32Controls::Quiet quiet(controls_);
      win32::SetState(w, state);
    }
  }
  bool windowVisible() const override {
    void* w = window();
    // Once a window exists its own answer is final, even where the base has kept another.
    return w != nullptr ? win32::IsShown(w) : Kept::windowVisible();
  }
  void setWindowVisible(bool visible) override {
    Kept::setWindowVisible(visible);
    if (void* w = prepared()) {
      Win32Controls::Quiet quiet(controls_);
      // Kept:: bypasses the override above, so the window is shown in the state the base holds,
      // not in one read from the window.
      win32::Show(w, visible, Kept::windowState());
    }
  }
  void setBorderStyle(BorderStyle style) override {
    Kept::setBorderStyle(style);
    if (void* w = prepared()) {
      Win32Controls::Quiet quiet(controls_);
      win32::SetBorder(w, style);
    }
  }
  void setTopMost(bool on_top, const Rect& pixels) override {
    Kept::setTopMost(on_top, pixels);
    if (void* w = prepared()) {
      Win32Controls::Quiet quiet(controls_);
      win32::SetTopMost(w, on_top, pixels);
    }
  }
  void bringToTop() override {
    Kept::bringToTop();
    if (void* w = prepared()) win32::BringToTop(w);
  }
  void redraw() override {
    Kept::redraw();
    if (void* w = prepared()) win32::Redraw(w);
  }
  void flash() override {
    Kept::flash();
    if (void* w = prepared()) win32::Flash(w);
  }

  void setVisible(Control c, bool visible) override {
    // Called for its effect, to have the controls attached before the change. The result is
    // ignored because controls_ takes the value with or without a window; the other control
    // setters work the same way.
    prepared();
    controls_.setVisible(Id(c), visible);
  }
  bool isVisible(Control c) const override { return controls_.isVisible(Id(c)); }
  void setText(Control c, const std::string& text) override {
    prepared();
    controls_.setText(Id(c), text);
  }
  std::string text(Control c) const override { return controls_.text(Id(c)); }
  void setToolTip(Control c, const std::string& tip) override {
    prepared();
    controls_.setToolTip(Id(c), tip);
  }
  void setEnabled(Control c, bool enabled) override {
    prepared();
    controls_.setEnabled(Id(c), enabled);
  }
  void setChecked(Control c, bool checked) override {
    prepared();
    controls_.setChecked(Id(c), checked);
  }
  bool isChecked(Control c) const override { return controls_.isChecked(Id(c)); }
  void setForeColor(Control c, std::uint32_t bgr) override {
    prepared();
    controls_.setForeColor(Id(c), bgr);
  }
  std::uint32_t foreColor(Control c) const override { return controls_.foreColor(Id(c)); }
  void setGeometry(Control c, const Rect& twips) override {
    prepared();
    controls_.setGeometry(Id(c), twips);
  }
  Rect geometry(Control c) const override { return controls_.geometry(Id(c)); }

 protected:
  // The event callback casts this number back to Control, so the numbers given to addControl must
  // be these same values.
  static int Id(Control c) { return static_cast<int>(c); }
  // The system window as it is now (an HWND), or null.
  virtual void* window() const = 0;
  // The system window, made when this view makes its own; null while there is none.
  virtual void* makeWindow() { return window(); }

  // The window with its controls made on it.
  void* prepared() {
    // The handle can differ from the last one: null before the first window, a new one after the
    // old was destroyed. attach() runs just on such a change, so setters can call this each time
    // without making the controls again.
    void* w = makeWindow();
    if (w != controls_.window()) controls_.attach(w);
    return w;
  }

 private:
  // Destroyed after the members of a derived class, so the controls still exist while a derived
  // view's form_ destroys its window.
  Win32Controls controls_;
};

}  // namespace callvane
