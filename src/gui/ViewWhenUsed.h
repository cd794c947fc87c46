#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/FormView.h"

namespace callvane {

// A window's view whose Qt window is made when the presenter first uses it, not when the
// program starts: most runs never open the extended, About or download window, and making
// their widgets would hold back the main window's first show. A window never made is a
// hidden one, so hiding it or asking whether it shows makes nothing. The user's actions on
// the made window reach the presenter set on this view.
template <typename Real, typename Control, typename Base = FormView<Control>>
class ViewWhenUsed : public Base {
 public:
  ViewWhenUsed() : forward_(*this) {}

  bool made() const { return real_ != nullptr; }
  Real& real() {
    if (!real_) {
      real_ = std::make_unique<Real>();
      real_->setEvents(&forward_);
    }
    return *real_;
  }

  void setCaption(const std::string& caption) override { real().setCaption(caption); }
  Rect windowGeometry() const override { return self().windowGeometry(); }
  bool setWindowGeometry(const Rect& twips) override { return real().setWindowGeometry(twips); }
  int clientWidth() const override { return self().clientWidth(); }
  int clientHeight() const override { return self().clientHeight(); }
  WindowState windowState() const override { return self().windowState(); }
  void setWindowState(WindowState state) override { real().setWindowState(state); }
  bool windowVisible() const override { return real_ && real_->windowVisible(); }
  void setWindowVisible(bool visible) override {
    if (visible || real_) real().setWindowVisible(visible);
  }
  void setBorderStyle(BorderStyle style) override { real().setBorderStyle(style); }
  void setTopMost(bool on_top, const Rect& pixels) override { real().setTopMost(on_top, pixels); }
  bool topMost() const override { return self().topMost(); }
  void bringToTop() override { real().bringToTop(); }
  void redraw() override { real().redraw(); }
  void flash() override { real().flash(); }

  void setVisible(Control c, bool visible) override { real().setVisible(c, visible); }
  bool isVisible(Control c) const override { return self().isVisible(c); }
  void setText(Control c, const std::string& text) override { real().setText(c, text); }
  std::string text(Control c) const override { return self().text(c); }
  void setToolTip(Control c, const std::string& tip) override { real().setToolTip(c, tip); }
  void setEnabled(Control c, bool enabled) override { real().setEnabled(c, enabled); }
  void setChecked(Control c, bool checked) override { real().setChecked(c, checked); }
  bool isChecked(Control c) const override { return self().isChecked(c); }
  void setForeColor(Control c, std::uint32_t bgr) override { real().setForeColor(c, bgr); }
  std::uint32_t foreColor(Control c) const override { return self().foreColor(c); }
  void setGeometry(Control c, const Rect& twips) override { real().setGeometry(c, twips); }
  Rect geometry(Control c) const override { return self().geometry(c); }

 protected:
  // What is read from a window not yet made is what it would have: it is made for that too.
  const Real& self() const { return const_cast<ViewWhenUsed*>(this)->real(); }

 private:
  // The made window's reports go to whichever presenter is set on this view then.
  class Forward : public FormEvents<Control> {
   public:
    explicit Forward(ViewWhenUsed& view) : view_(view) {}
    void OnControl(Control c, ControlEvent e) override {
      if (auto* ev = view_.events()) ev->OnControl(c, e);
    }
    void Form_MouseMove() override {
      if (auto* ev = view_.events()) ev->Form_MouseMove();
    }
    void Form_Resize() override {
      if (auto* ev = view_.events()) ev->Form_Resize();
    }
    void Form_SysCommand(std::uintptr_t command) override {
      if (auto* ev = view_.events()) ev->Form_SysCommand(command);
    }
    void Form_ShowWindow(bool shown) override {
      if (auto* ev = view_.events()) ev->Form_ShowWindow(shown);
    }

   private:
    ViewWhenUsed& view_;
  };

  Forward forward_;
  std::unique_ptr<Real> real_;
};

}  // namespace callvane
