#pragma once

#include <functional>
#include <map>

#include "app/MainWindowControls.h"
#include "platform/WindowSystem.h"
#include "platform/headless/HeadlessFormView.h"

namespace callvane {

// The main window drawn on the real top-level window that Logger32 posts to: its caption,
// place and size (15 twips to the pixel), state, border, topmost and flashing, and the labels
// of the compact face as static controls. The rest of the faces (buttons, boxes, menus, the
// browser) are kept as state only for now. The window is the one the main window made; the
// view finds it through `window` and draws nothing before it exists.
class Win32MainWindowView : public HeadlessFormView<MainControl> {
 public:
  explicit Win32MainWindowView(std::function<WindowHandle()> window);

  void setCaption(const std::string& caption) override;
  Rect windowGeometry() const override;
  bool setWindowGeometry(const Rect& twips) override;
  int clientWidth() const override;
  int clientHeight() const override;
  WindowState windowState() const override;
  void setWindowState(WindowState state) override;
  bool windowVisible() const override;
  void setWindowVisible(bool visible) override;
  void setBorderStyle(BorderStyle style) override;
  void setTopMost(bool on_top, const Rect& pixels) override;
  void bringToTop() override;
  void redraw() override;
  void flash() override;

  void setVisible(MainControl c, bool visible) override;
  void setText(MainControl c, const std::string& text) override;
  void setGeometry(MainControl c, const Rect& twips) override;

 private:
  void* window() const;
  // The static control of a label, made on first use; null for other controls.
  void* label(MainControl c);

  std::function<WindowHandle()> window_;
  std::map<MainControl, void*> labels_;
};

}  // namespace callvane
