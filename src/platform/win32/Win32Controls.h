#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/FormView.h"

namespace callvane {

// A control's number as the system knows it (GetDlgCtrlID, WM_COMMAND): the window's control
// enum plus this, for controls and menu items alike.
inline constexpr int kWin32ControlIdBase = 1000;

enum class Win32ControlKind {
  Label,
  // A label that is a link: underlined, a hand over it, reports the mouse moving over it.
  Link,
  Button,
  Option,
  CheckBox,
  Edit,
  // An edit box that shows bullets for what is typed.
  Password,
  MultiLineEdit,
  Frame,
  // A sunken one-line panel along the window's foot.
  Panel,
  // A progress bar from 0 to 100; its text is the value.
  ProgressBar,
  // A plain place that another window fills (a hosted control): placed and shown like the
  // others, its child windows kept at its size.
  Host,
  // Kept as state only: no control of its own (hidden text).
  None,
};

// The child controls and the menu bar of one window, keyed by the window's control enum. It
// keeps every property the presenter sets and makes the controls with them once the window
// exists; what the user does comes back through `report`, what the program sets does not.
// UI thread only.
class Win32Controls {
 public:
  using Report = std::function<void(int id, ControlEvent event)>;

  // resized: the user changed the window's size (once at the end of a drag) or minimized it;
  // and, once the change is done, the window was first shown or restored or maximized by anyone.
  Win32Controls(Report report, std::function<void()> background_mouse_move,
                std::function<void()> resized = {});
  ~Win32Controls();
  Win32Controls(const Win32Controls&) = delete;
  Win32Controls& operator=(const Win32Controls&) = delete;

  // Options of one group exclude each other. A control with a parent (a frame) is placed
  // relative to that control. extra_style adds to the kind's window style (alignment).
  void addControl(int id, Win32ControlKind kind, int group = 0, std::optional<int> parent = std::nullopt,
                  std::uint32_t extra_style = 0);
  // Menus in the order added; parent is the menu an item drops down from, none for the bar.
  void addMenu(int id, const std::string& caption, std::optional<int> parent = std::nullopt);
  // The font of the controls made from now on: a face at a height in points, bold or not.
  void setFont(const std::wstring& face, int points, bool bold);
  void setFont(int id, const std::wstring& face, int points, bool bold);

  // The window the controls stand on, made elsewhere. Makes the controls and the menu bar
  // there the first time it is given (and again for a new window); null detaches.
  void attach(void* window);
  void* window() const { return window_; }
  // The system window of a control, or null.
  void* control(int id) const;

  void setVisible(int id, bool visible);
  bool isVisible(int id) const;
  void setText(int id, const std::string& text);
  // A box's text as the user left it.
  std::string text(int id) const;
  void setToolTip(int id, const std::string& tip);
  void setEnabled(int id, bool enabled);
  void setChecked(int id, bool checked);
  bool isChecked(int id) const;
  void setForeColor(int id, std::uint32_t bgr);
  std::uint32_t foreColor(int id) const;
  // Background, as 0x00BBGGRR; the window's own with setWindowBackColor.
  void setBackColor(int id, std::uint32_t bgr);
  std::uint32_t backColor(int id) const;
  void setWindowBackColor(std::uint32_t bgr);
  void setGeometry(int id, const Rect& twips);
  Rect geometry(int id) const;

  // While one of these lives, what the program does to the window is not reported as the user's.
  class Quiet {
   public:
    explicit Quiet(Win32Controls& controls) : depth_(controls.applying_) { ++depth_; }
    ~Quiet() { --depth_; }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

   private:
    int& depth_;
  };

  // The window procedure's part: menu and control notices, colours, cursor, background and size.
  // True when handled; the procedure's result is then in result.
  bool handle(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t& result);
  // Tab and Shift+Tab move between the controls of a window that has controls of ours, as in a
  // dialog box; true when the message (a MSG) was taken for that and is not to be dispatched.
  static bool TakeTabKey(const void* msg);
  // Runs handle of the controls attached to that window, if any.
  static bool Dispatch(void* window, unsigned msg, std::uintptr_t wParam, std::intptr_t lParam,
                       std::intptr_t& result);

 private:
  struct Font {
    std::wstring face;
    int points = 0;
    bool bold = false;
  };
  struct Item {
    Win32ControlKind kind = Win32ControlKind::None;
    bool menu = false;
    std::optional<int> parent;
    int group = 0;
    std::uint32_t extra_style = 0;
    std::optional<Font> font;
    bool visible = true;
    bool enabled = true;
    bool checked = false;
    std::string text;
    std::string tooltip;
    std::uint32_t fore_color = 0;
    std::optional<std::uint32_t> back_color;
    Rect geometry;
    void* hwnd = nullptr;
  };
  Item* find(int id);
  const Item* find(int id) const;
  void make(int id, Item& item);
  void place(const Item& item);
  void applyTip(int id, const Item& item);
  void rebuildMenus();
  void* fontFor(const Item& item);
  void* brush(std::uint32_t bgr);
  std::optional<int> idOf(void* hwnd) const;
  void exclusiveCheck(int id);
  void postLayout();
  void runResized();

  Report report_;
  std::function<void()> background_mouse_move_;
  std::function<void()> resized_;
  // Between the start and the end of the user's drag of the frame, and whether it resized.
  bool in_size_move_ = false;
  bool resize_pending_ = false;
  // Whether the window has been shown, its last size type (SIZE_RESTORED...), a layout posted
  // and not yet run, and a layout running.
  bool shown_ = false;
  int size_type_ = 0;
  bool layout_posted_ = false;
  bool in_resized_ = false;
  std::map<int, Item> items_;
  std::vector<int> order_;
  // The system's dialog font unless set.
  std::optional<Font> font_;
  std::optional<std::uint32_t> window_back_;
  void* window_ = nullptr;
  void* menu_bar_ = nullptr;
  void* tips_ = nullptr;
  std::map<std::wstring, void*> fonts_;
  std::map<std::uint32_t, void*> brushes_;
  // Set while the program changes a control, so that no event is reported for it.
  int applying_ = 0;
};

}  // namespace callvane
