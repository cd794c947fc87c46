/*
 * Keeps a window's state in memory and plays the user's part for it. Setters store values without
 * reporting an event; events go out through the action methods, such as click and type, to the
 * handler that the base's events() returns. State per control sits in a map whose entries appear
 * on the first write.
 */
#pragma once

#include <map>
#include <string>

#include "app/FormView.h"

namespace callvane {

// A window without a display: it keeps every property the presenter sets, so that the
// program runs headless and tests can read the window as a user would see it. Base is the
// window's view interface when it adds to FormView.
template <typename Control, typename Base = FormView<Control>>
class HeadlessFormView : public Base {
 public:
  // Frame sizes in twips: borders, caption and menu bar.
  static constexpr int kFrameWidth = 120;
  static constexpr int kFrameHeight = 765;

  // These defaults also answer for a control that nothing has set yet: visible, enabled,
  // unchecked, with no text.
  struct ControlState {
    bool visible = true;
    bool enabled = true;
    bool checked = false;
    std::string text;
    std::string tooltip;
    std::uint32_t fore_color = 0;
    Rect geometry;
  };

  void setCaption(const std::string& caption) override { caption_ = caption; }
  const std::string& caption() const { return caption_; }
  Rect windowGeometry() const override { return geometry_; }
  bool setWindowGeometry(const Rect& twips) override {
    // Only a window in the normal state takes a new geometry; otherwise the old one stays and the
    // caller gets false.
    if (state_ != WindowState::Normal) return false;
    geometry_ = twips;
    return true;
  }
  int clientWidth() const override {
    // A width of 4920 leaves 4800 inside the frame; at 120 or less the result is 0 rather than
    // negative.
    return geometry_.width > kFrameWidth ? geometry_.width - kFrameWidth : 0;
  }
  int clientHeight() const override {
    return geometry_.height > kFrameHeight ? geometry_.height - kFrameHeight : 0;
  }
  WindowState windowState() const override { return state_; }
  void setWindowState(WindowState state) override { state_ = state; }
  bool windowVisible() const override { return visible_; }
  void setWindowVisible(bool visible) override { visible_ = visible; }
  void setBorderStyle(BorderStyle style) override { border_ = style; }
  BorderStyle borderStyle() const { return border_; }
  void setTopMost(bool on_top, const Rect& pixels) override {
    top_most_ = on_top;
    // The pixel rectangle is only recorded; the window's own geometry, in twips, does not change.
    last_topmost_pixels_ = pixels;
  }
  bool topMost() const override { return top_most_; }
  const Rect& lastTopMostPixels() const { return last_topmost_pixels_; }
  void bringToTop() override { ++brought_to_top_; }
  void redraw() override { ++redraws_; }
  int redraws() const { return redraws_; }
  void flash() override { ++flashes_; }
  int flashes() const { return flashes_; }

  void setVisible(Control c, bool visible) override { controls_[c].visible = visible; }
  bool isVisible(Control c) const override { return get(c).visible; }
  void setText(Control c, const std::string& text) override { controls_[c].text = text; }
  std::string text(Control c) const override { return get(c).text; }
  void setToolTip(Control c, const std::string& tip) override { controls_[c].tooltip = tip; }
  std::string toolTip(Control c) const { return get(c).tooltip; }
  void setEnabled(Control c, bool enabled) override { controls_[c].enabled = enabled; }
  bool isEnabled(Control c) const { return get(c).enabled; }
  void setChecked(Control c, bool checked) override { controls_[c].checked = checked; }
  bool isChecked(Control c) const override { return get(c).checked; }
  void setForeColor(Control c, std::uint32_t bgr) override { controls_[c].fore_color = bgr; }
  std::uint32_t foreColor(Control c) const override { return get(c).fore_color; }
  void setGeometry(Control c, const Rect& twips) override { controls_[c].geometry = twips; }
  Rect geometry(Control c) const override { return get(c).geometry; }

  // The user's actions, as a window with a display reports them.
  void click(Control c) {
    // Sent whatever the control's visible or enabled state. The checked value is not toggled here,
    // so it changes only if the handler or caller sets it.
    report([&](auto& e) { e.OnControl(c, ControlEvent::Click); });
  }
  void mouseMove(Control c) {
    report([&](auto& e) { e.OnControl(c, ControlEvent::MouseMove); });
  }
  void mouseMoveBackground() {
    report([&](auto& e) { e.Form_MouseMove(); });
  }
  // The user types into a text box: its text changes, then its Change event.
  void type(Control c, const std::string& text) {
    // Written straight to the map rather than through the virtual setText, so an override in a
    // derived view does not see typed text. It precedes the event so that the handler reads the
    // new text.
    controls_[c].text = text;
    report([&](auto& e) { e.OnControl(c, ControlEvent::Change); });
  }
  void userResize(const Rect& twips) {
    // Unlike setWindowGeometry, this takes the size in every window state.
    geometry_ = twips;
    report([&](auto& e) { e.Form_Resize(); });
  }
  void sysCommand(std::uintptr_t command) {
    report([&](auto& e) { e.Form_SysCommand(command); });
  }

 private:
  template <typename F>
  void report(F f) {
    // Without a handler the event is dropped, though typed text and a new size are kept. The call
    // needs this-> because Base is a template parameter.
    if (auto* e = this->events()) f(*e);
  }
  ControlState get(Control c) const {
    // A lookup with find adds no entry, so reading a control leaves the map as it was; operator[]
    // would insert and cannot be used in a const method.
    auto it = controls_.find(c);
    return it == controls_.end() ? ControlState{} : it->second;
  }

  std::string caption_;
  Rect geometry_;
  WindowState state_ = WindowState::Normal;
  bool visible_ = false;
  BorderStyle border_ = BorderStyle::Sizable;
  bool top_most_ = false;
  Rect last_topmost_pixels_;
  int brought_to_top_ = 0;
  int redraws_ = 0;
  int flashes_ = 0;
  std::map<Control, ControlState> controls_;
};

}  // namespace callvane
