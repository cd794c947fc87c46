/*
 * Keeps a record per control and menu item, and makes the system's windows from the records when a
 * window is attached. Setters change the record first and the live control after it, if there is
 * one, so they also work before attach; menu changes are shown by building the bar anew. Messages
 * enter through Dispatch, which finds the object by a window property and runs handle, and that
 * turns them into reports, colours, cursors and layout calls. While applying_ is nonzero, notices
 * caused by the program's own changes are not reported. Controls have to be added before attach,
 * the only caller of make.
 */
#include "platform/win32/Win32Controls.h"

#include <algorithm>

#include <windows.h>

#include <commctrl.h>

#include "platform/OwnChange.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32WindowClass.h"

namespace callvane {
namespace {

using Kind = Win32ControlKind;

// The window's record of its controls, in a window property so that its procedure finds it.
constexpr wchar_t kControlsProperty[] = L"Callvane.Controls";
constexpr wchar_t kHostClass[] = L"CallvaneHost";

// Posted to the window so that its face is laid out once the change in hand is done; private
// to the window's class, so that it goes to the controls rather than the program's procedure.
constexpr UINT kLayoutMessage = WM_APP + 2;

HWND Hwnd(void* window) {
  return static_cast<HWND>(window);
}

int ToPixels(int twips) {
  return MulDiv(twips, 1, kTwipsPerPixel);
}

bool IsBox(Kind kind) {
  return kind == Kind::Edit || kind == Kind::Password || kind == Kind::MultiLineEdit;
}

COLORREF ToColorRef(std::uint32_t bgr) {
  return static_cast<COLORREF>(bgr & 0x00FFFFFF);
}

// A host keeps what stands in it at its own size.
LRESULT CALLBACK HostProcedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // WM_SIZE carries the client width and height in the two halves of lParam, so a child put at 0,0
  // with that size fills the host.
  if (msg == WM_SIZE)
    for (HWND child = GetWindow(hwnd, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
      SetWindowPos(child, nullptr, 0, 0, LOWORD(lParam), HIWORD(lParam), SWP_NOZORDER | SWP_NOACTIVATE);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Registered once, on first use. If that fails the result is null, make creates no window, and the
// item stays a record only.
const wchar_t* HostClass() {
  static const bool registered = RegisterPlainWindowClass(kHostClass, HostProcedure, COLOR_WINDOW);
  return registered ? kHostClass : nullptr;
}

struct ClassAndStyle {
  const wchar_t* window_class;
  DWORD style;
  DWORD ex_style;
};

// The option and check buttons are not the automatic kinds, so a click alone changes no mark:
// handle works out the new state and setChecked sends it. SS_NOTIFY makes a static control report
// clicks and take mouse hits, which the link's hand cursor depends on.
ClassAndStyle ClassOf(Kind kind) {
  switch (kind) {
    case Kind::Label:
    case Kind::Link:
      return {L"STATIC", SS_LEFT | SS_NOTIFY | SS_NOPREFIX, 0};
    case Kind::Button:
      return {L"BUTTON", BS_PUSHBUTTON | BS_MULTILINE | WS_TABSTOP, 0};
    case Kind::Option:
      return {L"BUTTON", BS_RADIOBUTTON | BS_MULTILINE | WS_TABSTOP, 0};
    case Kind::CheckBox:
      return {L"BUTTON", BS_CHECKBOX | BS_MULTILINE | WS_TABSTOP, 0};
    case Kind::Edit:
      return {L"EDIT", ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE};
    case Kind::Password:
      return {L"EDIT", ES_AUTOHSCROLL | ES_PASSWORD | WS_TABSTOP, WS_EX_CLIENTEDGE};
    case Kind::MultiLineEdit:
      return {L"EDIT", ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL | WS_TABSTOP,
              WS_EX_CLIENTEDGE};
    case Kind::Frame:
      return {L"BUTTON", BS_GROUPBOX, 0};
    case Kind::Panel:
      return {L"STATIC", SS_LEFTNOWORDWRAP | SS_SUNKEN | SS_NOPREFIX | SS_CENTERIMAGE | SS_NOTIFY, 0};
    case Kind::ProgressBar:
      return {PROGRESS_CLASSW, 0, 0};
    case Kind::Host:
      return {HostClass(), WS_CLIPCHILDREN, 0};
    case Kind::None:
      break;
  }
  return {nullptr, 0, 0};
}

// A progress bar shows its text as its position.
void ApplyProgress(HWND control, Kind kind, const std::string& text) {
  if (kind != Kind::ProgressBar) return;
  int value = 0;
  // Reads leading digits only and holds the value at 100 after each, so a long number can't
  // overflow: "45%" gives 45, "250" goes 2, 25, 100, and empty text gives 0.
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    value = std::min(value * 10 + (c - '0'), 100);
  }
  SendMessageW(control, PBM_SETPOS, static_cast<WPARAM>(value), 0);
}

}  // namespace

Win32Controls::Win32Controls(Report report, std::function<void()> background_mouse_move,
                             std::function<void()> resized)
    : report_(std::move(report)),
      background_mouse_move_(std::move(background_mouse_move)),
      resized_(std::move(resized)) {}

// The property is removed only while it still names this object, as other controls may have been
// attached to the window since. The window may also be gone already, and the tooltip it owns with
// it, hence the IsWindow tests.
Win32Controls::~Win32Controls() {
  if (window_ != nullptr && IsWindow(Hwnd(window_)) &&
      GetPropW(Hwnd(window_), kControlsProperty) == static_cast<void*>(this))
    RemovePropW(Hwnd(window_), kControlsProperty);
  if (tips_ != nullptr && IsWindow(Hwnd(tips_))) DestroyWindow(Hwnd(tips_));
  for (auto& [key, font] : fonts_) DeleteObject(static_cast<HFONT>(font));
  for (auto& [bgr, b] : brushes_) DeleteObject(static_cast<HBRUSH>(b));
}

Win32Controls::Item* Win32Controls::find(int id) {
  auto it = items_.find(id);
  return it == items_.end() ? nullptr : &it->second;
}

const Win32Controls::Item* Win32Controls::find(int id) const {
  auto it = items_.find(id);
  return it == items_.end() ? nullptr : &it->second;
}

// Add an id once only: a second add lists it twice in order_, and attach would then make two
// windows for it. The order of adding decides stacking and so the Tab order, except that frames
// are made last.
void Win32Controls::addControl(int id, Win32ControlKind kind, int group, std::optional<int> parent,
                               std::uint32_t extra_style) {
  Item& item = items_[id];
  item.kind = kind;
  item.extra_style = extra_style;
  item.group = group;
  item.parent = parent;
  order_.push_back(id);
}

// The bar is not rebuilt here, so an item added to an attached window appears with the next
// rebuildMenus.
void Win32Controls::addMenu(int id, const std::string& caption, std::optional<int> parent) {
  Item& item = items_[id];
  item.menu = true;
  item.text = caption;
  item.parent = parent;
  order_.push_back(id);
}

void Win32Controls::setFont(const std::wstring& face, int points, bool bold) {
  font_ = Font{face, points, bold};
}

void Win32Controls::setFont(int id, const std::wstring& face, int points, bool bold) {
  if (Item* item = find(id)) item->font = Font{face, points, bold};
}

// Starts from the stock GUI font and overrides what was set. Fonts are kept in fonts_ under their
// face, height, weight and underline, so equal requests share a handle; the destructor deletes it
// and callers must not. If creation fails the stock font is returned but not stored, so the next
// call tries again.
void* Win32Controls::fontFor(const Item& item) {
  const std::optional<Font>& font = item.font ? item.font : font_;
  const bool underline = item.kind == Kind::Link;
  if (!font && !underline) return GetStockObject(DEFAULT_GUI_FONT);
  LOGFONTW logical{};
  GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof logical, &logical);
  if (font) {
    // Negative asks for character height rather than cell height. Points become pixels at 96 to
    // the inch: 9 points give -12.
    logical.lfHeight = -MulDiv(font->points, 96, 72);
    logical.lfWeight = font->bold ? FW_BOLD : FW_NORMAL;
    lstrcpynW(logical.lfFaceName, font->face.c_str(), LF_FACESIZE);
  }
  logical.lfUnderline = underline ? TRUE : FALSE;
  const std::wstring key = std::wstring(logical.lfFaceName) + L"|" + std::to_wstring(logical.lfHeight) +
                           L"|" + std::to_wstring(logical.lfWeight) + (underline ? L"|u" : L"");
  auto it = fonts_.find(key);
  if (it != fonts_.end()) return it->second;
  HFONT made = CreateFontIndirectW(&logical);
  if (made == nullptr) return GetStockObject(DEFAULT_GUI_FONT);
  fonts_[key] = made;
  return made;
}

// One brush per colour, kept until the destructor: handle returns it to the system, which paints
// with it after the call.
void* Win32Controls::brush(std::uint32_t bgr) {
  auto it = brushes_.find(bgr);
  if (it != brushes_.end()) return it->second;
  HBRUSH made = CreateSolidBrush(ToColorRef(bgr));
  brushes_[bgr] = made;
  return made;
}

void Win32Controls::attach(void* window) {
  if (window == window_) return;
  if (window_ != nullptr && IsWindow(Hwnd(window_))) RemovePropW(Hwnd(window_), kControlsProperty);
  window_ = window;
  menu_bar_ = nullptr;
  tips_ = nullptr;
  // The old window's controls are forgotten, not destroyed; as its children they go when it does.
  // The records stay, and a new window's controls are made from them.
  for (auto& [id, item] : items_) item.hwnd = nullptr;
  if (window_ == nullptr) return;
  SetPropW(Hwnd(window_), kControlsProperty, this);
  // Taken from the window as it stands, so that handle posts a layout only for a later first
  // showing or change of state.
  shown_ = IsWindowVisible(Hwnd(window_)) != FALSE;
  size_type_ = IsIconic(Hwnd(window_))   ? SIZE_MINIMIZED
               : IsZoomed(Hwnd(window_)) ? SIZE_MAXIMIZED
                                         : SIZE_RESTORED;
  layout_posted_ = false;
  static const bool common_controls = [] {
    INITCOMMONCONTROLSEX init{sizeof init, ICC_WIN95_CLASSES};
    return InitCommonControlsEx(&init) != FALSE;
  }();
  // Made before the controls, since make passes their tips to it. Without it tips_ stays null and
  // applyTip does nothing.
  if (common_controls)
    tips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Hwnd(window_),
                            nullptr, GetModuleHandleW(nullptr), nullptr);
  // The first made is the topmost: what stands in a frame is made before the frame.
  for (const bool frames : {false, true})
    for (int id : order_) {
      Item& item = items_[id];
      if (!item.menu && (item.kind == Kind::Frame) == frames) make(id, item);
    }
  rebuildMenus();
}

// The window is created with no size and place then gives it one. The font is sent first because
// place reads it back to decide whether a label wraps. If creation fails, hwnd stays null and the
// setters change the record alone.
void Win32Controls::make(int id, Item& item) {
  const ClassAndStyle design = ClassOf(item.kind);
  if (design.window_class == nullptr) return;
  DWORD style = WS_CHILD | design.style | item.extra_style;
  if (item.visible) style |= WS_VISIBLE;
  if (!item.enabled) style |= WS_DISABLED;
  OwnChange applying(applying_);
  HWND control =
      CreateWindowExW(design.ex_style, design.window_class, Utf8ToWide(item.text).c_str(), style, 0, 0, 0, 0,
                      Hwnd(window_), reinterpret_cast<HMENU>(static_cast<INT_PTR>(kWin32ControlIdBase + id)),
                      GetModuleHandleW(nullptr), nullptr);
  if (control == nullptr) return;
  item.hwnd = control;
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(fontFor(item)), FALSE);
  if (item.kind == Kind::Option || item.kind == Kind::CheckBox)
    SendMessageW(control, BM_SETCHECK, item.checked ? BST_CHECKED : BST_UNCHECKED, 0);
  ApplyProgress(control, item.kind, item.text);
  place(item);
  applyTip(id, item);
}

// A child's geometry is relative to its parent: left 120 in a frame at 600 becomes 720 twips
// before conversion to pixels. Only the direct parent's offset is added, so a parent is expected
// to stand on the window itself.
void Win32Controls::place(const Item& item) {
  if (item.hwnd == nullptr) return;
  Rect g = item.geometry;
  if (item.parent)
    if (const Item* parent = find(*item.parent)) {
      g.left += parent->geometry.left;
      g.top += parent->geometry.top;
    }
  SetWindowPos(Hwnd(item.hwnd), nullptr, ToPixels(g.left), ToPixels(g.top), ToPixels(g.width),
               ToPixels(g.height), SWP_NOZORDER | SWP_NOACTIVATE);
  // A left-aligned label with room for one line only keeps its text on that line, cut at its
  // right edge where the font is wider than the design's, rather than wrapping it out of sight.
  if ((item.kind == Kind::Label || item.kind == Kind::Link) && (item.extra_style & SS_TYPEMASK) == 0) {
    LOGFONTW font{};
    HFONT used = reinterpret_cast<HFONT>(SendMessageW(Hwnd(item.hwnd), WM_GETFONT, 0, 0));
    GetObjectW(used != nullptr ? used : GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
    // The font's height in pixels, or 11 where it gives none. With a line of 12, a label 20 pixels
    // high is under 24 and stays on one line; one of 30 wraps.
    const int line = font.lfHeight < 0 ? -font.lfHeight : (font.lfHeight > 0 ? font.lfHeight : 11);
    const LONG_PTR style = GetWindowLongPtrW(Hwnd(item.hwnd), GWL_STYLE);
    const LONG_PTR type = ToPixels(g.height) < 2 * line ? SS_LEFTNOWORDWRAP : SS_LEFT;
    if ((style & SS_TYPEMASK) != type) {
      SetWindowLongPtrW(Hwnd(item.hwnd), GWL_STYLE, (style & ~static_cast<LONG_PTR>(SS_TYPEMASK)) | type);
      InvalidateRect(Hwnd(item.hwnd), nullptr, TRUE);
    }
  }
}

// Removing the tool before adding it lets this serve for a first tip, a changed one and, with
// empty text, a removed one. The text must outlive the TTM_ADDTOOLW call, as info only points to
// it.
void Win32Controls::applyTip(int, const Item& item) {
  if (tips_ == nullptr || item.hwnd == nullptr) return;
  // The size the system's first common controls know, so that any of them takes it.
  TOOLINFOW info{};
  info.cbSize = TTTOOLINFOW_V2_SIZE;
  info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  info.hwnd = Hwnd(window_);
  info.uId = reinterpret_cast<UINT_PTR>(item.hwnd);
  SendMessageW(Hwnd(tips_), TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
  if (item.tooltip.empty()) return;
  std::wstring text = Utf8ToWide(item.tooltip);
  info.lpszText = text.data();
  SendMessageW(Hwnd(tips_), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
}

void Win32Controls::rebuildMenus() {
  if (window_ == nullptr) return;
  // With no menu items on record, a bar the window already has is left alone.
  bool any_menu = false;
  for (const auto& [id, item] : items_) any_menu = any_menu || item.menu;
  if (!any_menu) return;
  // The system's menus hide no item: the bar is made anew from what is visible. The client
  // area's size changes with it, which is not the user's doing.
  OwnChange applying(applying_);
  HMENU bar = CreateMenu();
  bool shown = false;
  // Hidden children count too, so a menu whose items are all hidden stays a drop-down and does not
  // become a command.
  auto has_items = [&](int parent) {
    for (const auto& [id, item] : items_)
      if (item.menu && item.parent == parent) return true;
    return false;
  };
  // Appends the children of one parent in order_, calling itself for those with children of their
  // own. A hidden item is skipped along with what is under it.
  std::function<void(HMENU, std::optional<int>)> fill = [&](HMENU into, std::optional<int> parent) {
    for (int id : order_) {
      const Item& item = items_[id];
      if (!item.menu || item.parent != parent || !item.visible) continue;
      const std::wstring caption = Utf8ToWide(item.text);
      const UINT state = item.enabled ? 0 : MF_GRAYED;
      if (has_items(id)) {
        HMENU drop = CreatePopupMenu();
        fill(drop, id);
        AppendMenuW(into, MF_POPUP | state, reinterpret_cast<UINT_PTR>(drop), caption.c_str());
      } else {
        // The number comes back in WM_COMMAND, where handle takes the base off again: item 5 is
        // sent as 1005.
        AppendMenuW(into, MF_STRING | state | (item.checked ? MF_CHECKED : 0),
                    static_cast<UINT_PTR>(kWin32ControlIdBase + id), caption.c_str());
      }
      if (!parent) shown = true;
    }
  };
  fill(bar, std::nullopt);
  // SetMenu does not destroy the menu it replaces, so the old bar is destroyed here, once the
  // window has let go of it. An empty bar is never attached and has to be destroyed too.
  HMENU old = GetMenu(Hwnd(window_));
  SetMenu(Hwnd(window_), shown ? bar : nullptr);
  if (!shown) DestroyMenu(bar);
  if (old != nullptr) DestroyMenu(old);
  menu_bar_ = shown ? bar : nullptr;
  DrawMenuBar(Hwnd(window_));
}

void* Win32Controls::control(int id) const {
  const Item* item = find(id);
  return item != nullptr ? item->hwnd : nullptr;
}

void Win32Controls::setVisible(int id, bool visible) {
  Item* item = find(id);
  if (item == nullptr || item->visible == visible) return;
  item->visible = visible;
  if (item->menu) {
    rebuildMenus();
    return;
  }
  if (item->hwnd != nullptr) ShowWindow(Hwnd(item->hwnd), visible ? SW_SHOWNA : SW_HIDE);
}

bool Win32Controls::isVisible(int id) const {
  const Item* item = find(id);
  return item == nullptr || item->visible;
}

void Win32Controls::setText(int id, const std::string& text) {
  Item* item = find(id);
  if (item == nullptr) return;
  const bool changed = item->text != text;
  item->text = text;
  if (item->menu) {
    if (changed) rebuildMenus();
    return;
  }
  if (item->hwnd == nullptr) return;
  OwnChange applying(applying_);
  // Sent even when the record already had this text, as the user may have typed something else and
  // typing does not update the record.
  SetWindowTextW(Hwnd(item->hwnd), Utf8ToWide(text).c_str());
  ApplyProgress(Hwnd(item->hwnd), item->kind, text);
}

std::string Win32Controls::text(int id) const {
  const Item* item = find(id);
  if (item == nullptr) return {};
  if (item->hwnd == nullptr || !IsBox(item->kind)) return item->text;
  // The length leaves out the closing null, so room for one more character is made and cut off
  // again afterwards.
  const int length = GetWindowTextLengthW(Hwnd(item->hwnd));
  std::wstring typed(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(Hwnd(item->hwnd), typed.data(), length + 1);
  typed.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return WideToUtf8(typed);
}

void Win32Controls::setToolTip(int id, const std::string& tip) {
  Item* item = find(id);
  if (item == nullptr || item->tooltip == tip) return;
  item->tooltip = tip;
  applyTip(id, *item);
}

void Win32Controls::setEnabled(int id, bool enabled) {
  Item* item = find(id);
  if (item == nullptr || item->enabled == enabled) return;
  item->enabled = enabled;
  if (item->menu)
    rebuildMenus();
  else if (item->hwnd != nullptr)
    EnableWindow(Hwnd(item->hwnd), enabled);
}

void Win32Controls::setChecked(int id, bool checked) {
  Item* item = find(id);
  if (item == nullptr || item->checked == checked) return;
  item->checked = checked;
  if (item->menu) {
    rebuildMenus();
    return;
  }
  if (item->hwnd == nullptr) return;
  OwnChange applying(applying_);
  SendMessageW(Hwnd(item->hwnd), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool Win32Controls::isChecked(int id) const {
  const Item* item = find(id);
  return item != nullptr && item->checked;
}

void Win32Controls::setForeColor(int id, std::uint32_t bgr) {
  Item* item = find(id);
  if (item == nullptr || item->fore_color == bgr) return;
  item->fore_color = bgr;
  if (item->hwnd != nullptr) InvalidateRect(Hwnd(item->hwnd), nullptr, TRUE);
}

std::uint32_t Win32Controls::foreColor(int id) const {
  const Item* item = find(id);
  return item != nullptr ? item->fore_color : 0;
}

void Win32Controls::setBackColor(int id, std::uint32_t bgr) {
  Item* item = find(id);
  // An unset colour differs from 0, so setting black for the first time takes effect, although
  // backColor returns 0 in both cases.
  if (item == nullptr || item->back_color == bgr) return;
  item->back_color = bgr;
  if (item->hwnd != nullptr) InvalidateRect(Hwnd(item->hwnd), nullptr, TRUE);
}

std::uint32_t Win32Controls::backColor(int id) const {
  const Item* item = find(id);
  return item != nullptr && item->back_color ? *item->back_color : 0;
}

void Win32Controls::setWindowBackColor(std::uint32_t bgr) {
  if (window_back_ == bgr) return;
  window_back_ = bgr;
  // The labels show the window's colour too.
  if (window_ != nullptr)
    RedrawWindow(Hwnd(window_), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void Win32Controls::setGeometry(int id, const Rect& twips) {
  Item* item = find(id);
  if (item == nullptr) return;
  item->geometry = twips;
  place(*item);
  // What stands in it moves with it.
  for (auto& [child_id, child] : items_)
    if (child.parent == id && !child.menu) place(child);
}

Rect Win32Controls::geometry(int id) const {
  const Item* item = find(id);
  return item != nullptr ? item->geometry : Rect{};
}

std::optional<int> Win32Controls::idOf(void* hwnd) const {
  // Items without a window hold a null hwnd, so a null would match one of them.
  if (hwnd == nullptr) return std::nullopt;
  for (const auto& [id, item] : items_)
    if (item.hwnd == hwnd) return id;
  return std::nullopt;
}

// setChecked skips options already in the wanted state, so clicking the checked one again leaves
// it checked.
void Win32Controls::exclusiveCheck(int id) {
  const int group = items_[id].group;
  for (auto& [other, item] : items_)
    if (item.kind == Kind::Option && item.group == group) setChecked(other, other == id);
}

// The size messages are noted but answered with false, so that the window's procedure still gets
// them.
bool Win32Controls::handle(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t& result) {
  if (msg == kLayoutMessage) {
    layout_posted_ = false;
    runResized();
    result = 0;
    return true;
  }
  switch (msg) {
    case WM_COMMAND: {
      const int id = static_cast<int>(LOWORD(wParam)) - kWin32ControlIdBase;
      const unsigned code = HIWORD(wParam);
      Item* item = find(id);
      if (item == nullptr) return false;
      result = 0;
      const Report report = report_;  // a copy: the report may end this window
      if (item->menu) {
        if (lParam != 0 || code != 0) return false;
        if (report) report(id, ControlEvent::Click);
        return true;
      }
      // The sender must be the very window on record; another control with the same number is left
      // to the procedure.
      if (lParam == 0 || reinterpret_cast<void*>(lParam) != item->hwnd) return false;
      if (IsBox(item->kind)) {
        if (code == EN_CHANGE && applying_ == 0 && report) report(id, ControlEvent::Change);
        return true;
      }
      if (code != BN_CLICKED) return true;  // STN_CLICKED is the same number
      // The new state is set before the report, so that isChecked already returns it to the
      // listener.
      if (item->kind == Kind::Option) exclusiveCheck(id);
      if (item->kind == Kind::CheckBox) setChecked(id, !item->checked);
      if (report) report(id, ControlEvent::Click);
      return true;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN: {
      const std::optional<int> id = idOf(reinterpret_cast<void*>(lParam));
      if (!id) return false;
      const Item& item = items_[*id];
      HDC dc = reinterpret_cast<HDC>(wParam);
      // The item's own colour wins; otherwise boxes take the system's window colour, and the rest
      // the form's colour or, if none is set, the button face.
      const std::uint32_t back = item.back_color    ? *item.back_color
                                 : IsBox(item.kind) ? static_cast<std::uint32_t>(GetSysColor(COLOR_WINDOW))
                                 : window_back_     ? *window_back_
                                                    : static_cast<std::uint32_t>(GetSysColor(COLOR_BTNFACE));
      SetTextColor(dc, ToColorRef(item.fore_color));
      SetBkColor(dc, ToColorRef(back));
      result = reinterpret_cast<std::intptr_t>(brush(back));
      return true;
    }
    case WM_SETCURSOR: {
      if (LOWORD(lParam) != HTCLIENT) return false;
      const bool moved = HIWORD(lParam) == WM_MOUSEMOVE;
      // Children pass WM_SETCURSOR up to their parent, so wParam tells whether the pointer is over
      // the bare window or a control. Over the background the cursor itself is left to the
      // procedure.
      if (reinterpret_cast<void*>(wParam) == window_) {
        if (moved && background_mouse_move_) background_mouse_move_();
        return false;
      }
      const std::optional<int> id = idOf(reinterpret_cast<void*>(wParam));
      if (!id || items_[*id].kind != Kind::Link) return false;
      SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_HAND)));
      result = TRUE;
      if (moved && report_) {
        const Report report = report_;
        report(*id, ControlEvent::MouseMove);
      }
      return true;
    }
    case WM_ENTERSIZEMOVE:
      in_size_move_ = true;
      resize_pending_ = false;
      return false;
    case WM_EXITSIZEMOVE:
      in_size_move_ = false;
      if (resize_pending_) {
        resize_pending_ = false;
        runResized();
      }
      return false;
    case WM_WINDOWPOSCHANGED:
      // The face is laid out when the window is first shown, as it is only then at its size.
      if ((reinterpret_cast<const WINDOWPOS*>(lParam)->flags & SWP_SHOWWINDOW) != 0 && !shown_) {
        shown_ = true;
        postLayout();
      }
      return false;
    case WM_SIZE: {
      if (wParam != SIZE_RESTORED && wParam != SIZE_MINIMIZED && wParam != SIZE_MAXIMIZED) return false;
      // Going from minimized to restored changes the type and posts a layout. Dragging an edge
      // stays at SIZE_RESTORED and goes on below, as does minimizing, which changes the type but
      // is not posted.
      const bool state_changed = static_cast<int>(wParam) != size_type_;
      size_type_ = static_cast<int>(wParam);
      // Restored or maximized, by the user or the program: laid out anew once that is done.
      if (state_changed && wParam != SIZE_MINIMIZED) {
        postLayout();
        return false;
      }
      if (applying_ != 0) return false;
      // A drag of the frame is reported once, at its end.
      if (in_size_move_)
        resize_pending_ = true;
      else
        runResized();
      return false;
    }
    case WM_ERASEBKGND: {
      if (!window_back_ || window_ == nullptr) return false;
      RECT client{};
      GetClientRect(Hwnd(window_), &client);
      FillRect(reinterpret_cast<HDC>(wParam), &client, static_cast<HBRUSH>(brush(*window_back_)));
      result = 1;
      return true;
    }
    default:
      return false;
  }
}

void Win32Controls::postLayout() {
  // One at a time, and none from the layout's own changes.
  if (layout_posted_ || in_resized_ || !resized_ || window_ == nullptr) return;
  // Stays false if posting fails, so that a later change can try again.
  layout_posted_ = PostMessageW(Hwnd(window_), kLayoutMessage, 0, 0) != FALSE;
}

// The flag keeps a size change made by the callback from calling it again or posting another
// layout.
void Win32Controls::runResized() {
  if (!resized_ || in_resized_) return;
  in_resized_ = true;
  const std::function<void()> resized = resized_;
  resized();
  in_resized_ = false;
}

// Keys arrive for the focused child, so its top-level window is looked up and must carry the
// controls property; otherwise the message is left for normal dispatch.
bool Win32Controls::TakeTabKey(const void* message) {
  const MSG& msg = *static_cast<const MSG*>(message);
  if ((msg.message != WM_KEYDOWN && msg.message != WM_CHAR) ||
      msg.wParam != (msg.message == WM_KEYDOWN ? VK_TAB : L'\t'))
    return false;
  HWND root = GetAncestor(msg.hwnd, GA_ROOT);
  if (root == nullptr || root == msg.hwnd || GetPropW(root, kControlsProperty) == nullptr) return false;
  if (msg.message == WM_KEYDOWN) {
    const bool back = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    if (HWND next = GetNextDlgTabItem(root, msg.hwnd, back ? TRUE : FALSE)) {
      SetFocus(next);
      // A box taken by Tab shows its whole text selected, ready to be typed over.
      wchar_t window_class[8] = {};
      GetClassNameW(next, window_class, 8);
      if (lstrcmpiW(window_class, L"Edit") == 0) SendMessageW(next, EM_SETSEL, 0, -1);
    }
  }
  return true;  // the tab character itself goes nowhere
}

bool Win32Controls::Dispatch(void* window, unsigned msg, std::uintptr_t wParam, std::intptr_t lParam,
                             std::intptr_t& result) {
  // Spares the property lookup for messages that handle ignores. One newly handled there must be
  // added here as well, or it never arrives.
  if (msg != WM_COMMAND && msg != WM_CTLCOLORSTATIC && msg != WM_CTLCOLOREDIT && msg != WM_CTLCOLORBTN &&
      msg != WM_SETCURSOR && msg != WM_ERASEBKGND && msg != WM_SIZE && msg != WM_ENTERSIZEMOVE &&
      msg != WM_EXITSIZEMOVE && msg != WM_WINDOWPOSCHANGED && msg != kLayoutMessage)
    return false;
  auto* controls = static_cast<Win32Controls*>(GetPropW(Hwnd(window), kControlsProperty));
  return controls != nullptr && controls->handle(msg, wParam, lParam, result);
}

}  // namespace callvane
