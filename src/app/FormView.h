#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace callvane {

// Positions and sizes in twips (15 to the pixel).
struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
};

enum class WindowState { Normal = 0, Minimized = 1, Maximized = 2 };
enum class BorderStyle { FixedSingle, Sizable };

inline constexpr int kTwipsPerPixel = 15;

// What the user does to a control or menu item.
enum class ControlEvent { Click, Change, MouseMove };

// The presenter's side of a window: the view reports the user's actions here. What the
// program itself sets is not reported back.
template <typename Control>
class FormEvents {
 public:
  virtual ~FormEvents() = default;
  virtual void OnControl(Control c, ControlEvent e) = 0;
  // The mouse moved over the window's own background, not over a control.
  virtual void Form_MouseMove() = 0;
  // The window's size or state changed.
  virtual void Form_Resize() = 0;
  // The user's minimize, maximize, restore or close from the window's frame (SC_ values).
  virtual void Form_SysCommand(std::uintptr_t command) = 0;
  // The window was shown or hidden from outside the program.
  virtual void Form_ShowWindow(bool shown) = 0;
};

// A window as the presenter sees it: its own caption, place, state, border and z-order.
// Setting a place or size of a minimized window fails, as the platform refuses it.
class WindowView {
 public:
  virtual ~WindowView() = default;
  virtual void setCaption(const std::string& caption) = 0;
  virtual Rect windowGeometry() const = 0;
  // False when the window refuses it (minimized); nothing changes then.
  virtual bool setWindowGeometry(const Rect& twips) = 0;
  virtual int clientWidth() const = 0;
  virtual int clientHeight() const = 0;
  virtual WindowState windowState() const = 0;
  virtual void setWindowState(WindowState state) = 0;
  virtual bool windowVisible() const = 0;
  virtual void setWindowVisible(bool visible) = 0;
  virtual void setBorderStyle(BorderStyle style) = 0;
  // SetWindowPos with HWND_TOPMOST or HWND_NOTOPMOST at a place in pixels.
  virtual void setTopMost(bool on_top, const Rect& pixels) = 0;
  virtual bool topMost() const = 0;
  virtual void bringToTop() = 0;
  // Repaint of the window and its children at once.
  virtual void redraw() = 0;
  // Flashes caption and task-bar button.
  virtual void flash() = 0;
};

// A window with its controls and menu items, keyed by the window's control enum.
template <typename Control>
class FormView : public WindowView {
 public:
  // The presenter that takes the user's actions; nothing is reported until one is set.
  void setEvents(FormEvents<Control>* events) { events_ = events; }

  virtual void setVisible(Control c, bool visible) = 0;
  virtual bool isVisible(Control c) const = 0;
  // Caption of a label, button or menu item; text of a text box.
  virtual void setText(Control c, const std::string& text) = 0;
  virtual std::string text(Control c) const = 0;
  virtual void setToolTip(Control c, const std::string& tip) = 0;
  virtual void setEnabled(Control c, bool enabled) = 0;
  // Check marks of menu items, the value of option buttons.
  virtual void setChecked(Control c, bool checked) = 0;
  virtual bool isChecked(Control c) const = 0;
  // Text colour as 0x00BBGGRR.
  virtual void setForeColor(Control c, std::uint32_t bgr) = 0;
  virtual std::uint32_t foreColor(Control c) const = 0;
  virtual void setGeometry(Control c, const Rect& twips) = 0;
  virtual Rect geometry(Control c) const = 0;

 protected:
  FormEvents<Control>* events() const { return events_; }

 private:
  FormEvents<Control>* events_ = nullptr;
};

}  // namespace callvane
