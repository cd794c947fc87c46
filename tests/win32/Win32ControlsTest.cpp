// The controls of Callvane's windows on the real system under Wine (or Windows): places in
// twips at 15 to the pixel, what the user does reported and what the program sets not, option
// groups, menus made from what is visible, and everything kept until the window exists.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/win32/Win32Controls.h"
#include "platform/win32/Win32FormWindow.h"

// After the program's headers: the system's message macros share their names.
#include <windows.h>

namespace callvane::test {
namespace {

using K = Win32ControlKind;

// The values run from 0 in this order and serve controls and menus alike. The tests add
// kWin32ControlIdBase to one of them to get the id that the system itself uses, as for kButton and
// kItem.
enum Id {
  kLabel,
  kLink,
  kBox,
  kPassword,
  kFrame,
  kOption0,
  kOption1,
  kOtherOption,
  kButton,
  kMenu,
  kItem,
  kChecked
};

// The callbacks do nothing but record, so a test reads what was reported from events and the two
// counters. No window exists after construction; each test calls Make when it needs one, which
// leaves room to set things before it.
class Win32ControlsTest : public ::testing::Test {
 protected:
  Win32ControlsTest()
      : controls([this](int id, ControlEvent e) { events.emplace_back(id, e); },
                 [this] { ++background_moves; }, [this] { ++resizes; }) {
    controls.addControl(kLabel, K::Label);
    controls.addControl(kLink, K::Link);
    controls.addControl(kBox, K::Edit);
    controls.addControl(kPassword, K::Password);
    controls.addControl(kFrame, K::Frame);
    // The number after the kind is the option group and the last argument the container. Group 1
    // has two options inside kFrame, and group 2 has one outside it, so a click in one group can
    // be checked against the other.
    controls.addControl(kOption0, K::Option, 1, kFrame);
    controls.addControl(kOption1, K::Option, 1, kFrame);
    controls.addControl(kOtherOption, K::Option, 2);
    controls.addControl(kButton, K::Button);
    controls.addMenu(kMenu, "Setup");
    controls.addMenu(kItem, "Item", kMenu);
    controls.addMenu(kChecked, "Checked", kMenu);
  }

  // Makes the window first and then attaches, as the controls need a parent to be created in. It
  // checks with EXPECT, so a failure is recorded but the test goes on with whatever handle came
  // back.
  HWND Make() {
    HWND w = static_cast<HWND>(form.make());
    EXPECT_NE(w, nullptr) << "the window was not made: error " << GetLastError();
    controls.attach(w);
    EXPECT_NE(Of(kButton), nullptr) << "the controls were not made: error " << GetLastError();
    return w;
  }
  HWND Of(int id) const { return static_cast<HWND>(controls.control(id)); }
  static std::wstring Text(HWND w) {
    wchar_t text[256] = {};
    GetWindowTextW(w, text, 256);
    return text;
  }
  // The place of a control in its window's client area, in pixels.
  static RECT Place(HWND control) {
    // GetWindowRect answers in screen coordinates. Mapping from the null window, which stands for
    // the screen, to the parent turns the rectangle into client coordinates, its two corners being
    // treated as an array of two points.
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  // Reads one level of a menu in order, with " [x]" after a checked item's caption. A null menu
  // gives an empty list, and so does a failed count, because GetMenuItemCount then returns -1 and
  // the loop never starts.
  std::vector<std::wstring> MenuCaptions(HMENU menu) const {
    std::vector<std::wstring> out;
    for (int i = 0; menu != nullptr && i < GetMenuItemCount(menu); ++i) {
      wchar_t caption[64] = {};
      GetMenuStringW(menu, i, caption, 64, MF_BYPOSITION);
      const bool checked = (GetMenuState(menu, i, MF_BYPOSITION) & MF_CHECKED) != 0;
      out.push_back(std::wstring(caption) + (checked ? L" [x]" : L""));
    }
    return out;
  }

  Win32FormWindow form{nullptr};
  std::vector<std::pair<int, ControlEvent>> events;
  int background_moves = 0;
  int resizes = 0;
  // Declared last, so it is built after the list and counters that its callbacks write to and
  // destroyed before them, and before the form whose window it is attached to.
  Win32Controls controls;
};

// Covers settings made while there are no system controls yet: they have to be kept and applied on
// attaching. At 15 twips to the pixel, the label's {120, 240, 1485, 195} becomes left 8, top 16,
// width 99 and height 13.
TEST_F(Win32ControlsTest, WhatIsSetBeforeTheWindowExistsIsThereWhenItIsMade) {
  controls.setText(kLabel, "Lookup Callsign :");
  controls.setGeometry(kLabel, {120, 240, 1485, 195});
  controls.setVisible(kButton, false);
  controls.setChecked(kOption1, true);
  controls.setEnabled(kBox, false);
  Make();
  EXPECT_EQ(Text(Of(kLabel)), L"Lookup Callsign :");
  const RECT r = Place(Of(kLabel));
  EXPECT_EQ(r.left, 8);
  EXPECT_EQ(r.top, 16);
  EXPECT_EQ(r.right - r.left, 99);
  EXPECT_EQ(r.bottom - r.top, 13);
  EXPECT_FALSE(IsWindowVisible(Of(kButton)));
  EXPECT_EQ(SendMessageW(Of(kOption1), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_FALSE(IsWindowEnabled(Of(kBox)));
  // Nothing was set for this control; the style has to come from its kind alone.
  EXPECT_NE(GetWindowLongW(Of(kPassword), GWL_STYLE) & ES_PASSWORD, 0);
  EXPECT_EQ(GetDlgCtrlID(Of(kButton)), kWin32ControlIdBase + kButton);
}

// An option's place is kept relative to its frame, but the pixels read here are relative to the
// window. The top is 4800/15 + 240/15 = 320 + 16 = 336. After the frame alone is moved, the option
// has to follow to 1500/15 + 8 = 108 and 3000/15 + 16 = 216.
TEST_F(Win32ControlsTest, WhatStandsInAFrameIsPlacedInItAndMovesWithIt) {
  Make();
  controls.setGeometry(kFrame, {0, 4800, 2535, 525});
  controls.setGeometry(kOption0, {120, 240, 1095, 255});
  RECT r = Place(Of(kOption0));
  EXPECT_EQ(r.left, 8);
  EXPECT_EQ(r.top, 336);
  controls.setGeometry(kFrame, {1500, 3000, 2535, 525});
  r = Place(Of(kOption0));
  EXPECT_EQ(r.left, 108);
  EXPECT_EQ(r.top, 216);
  // The stored geometry stays in twips and does not take in the frame's offset; otherwise each
  // move of the frame would add to it again.
  EXPECT_EQ(controls.geometry(kOption0), (Rect{120, 240, 1095, 255})) << "kept relative to the frame";
}

TEST_F(Win32ControlsTest, TheUsersActionsAreReportedAndTheProgramsOwnChangesAreNot) {
  HWND w = Make();
  // A click lands inside a control that has a size.
  for (int id : {kFrame, kOption0, kOption1, kOtherOption, kButton})
    controls.setGeometry(id, {0, 0, 1200, 300});
  // Windows sends a change notification for a text set by a program in a single-line edit control
  // too, so the empty list below shows that such a notification is not passed on as the user's.
  controls.setText(kBox, "set by the program");
  controls.setChecked(kOption0, true);
  EXPECT_TRUE(events.empty());

  // Sending the character straight to the control stands for typing and needs no keyboard focus.
  // The text set before has no 'x' in it, so finding one proves that the character arrived,
  // wherever the caret stood.
  SendMessageW(Of(kBox), WM_CHAR, L'x', 0);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], std::make_pair(static_cast<int>(kBox), ControlEvent::Change));
  EXPECT_EQ(controls.text(kBox).find('x') != std::string::npos, true) << controls.text(kBox);
  events.clear();

  // Options of a group exclude each other; another group keeps its own.
  controls.setChecked(kOtherOption, true);
  // BM_CLICK makes the button act as if pressed and released, so the parent is notified as for a
  // real click. Exactly one event may come of it: kOption0 losing its mark is a consequence and is
  // not reported.
  SendMessageW(Of(kOption1), BM_CLICK, 0, 0);
  EXPECT_EQ(events, (std::vector<std::pair<int, ControlEvent>>{{kOption1, ControlEvent::Click}}));
  EXPECT_TRUE(controls.isChecked(kOption1));
  EXPECT_FALSE(controls.isChecked(kOption0));
  EXPECT_EQ(SendMessageW(Of(kOption0), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_TRUE(controls.isChecked(kOtherOption));
  events.clear();

  SendMessageW(Of(kButton), BM_CLICK, 0, 0);
  // A menu choice arrives as WM_COMMAND with the item's id in the low word, zero in the high word
  // and no control handle, which is what this message imitates.
  SendMessageW(w, WM_COMMAND, MAKEWPARAM(kWin32ControlIdBase + kItem, 0), 0);
  EXPECT_EQ(events, (std::vector<std::pair<int, ControlEvent>>{{kButton, ControlEvent::Click},
                                                               {kItem, ControlEvent::Click}}));
  // A command of no control of ours is left to the window.
  events.clear();
  std::intptr_t result = 0;
  EXPECT_FALSE(controls.handle(WM_COMMAND, MAKEWPARAM(IDOK, 0), 0, result));
  EXPECT_TRUE(events.empty());
}

TEST_F(Win32ControlsTest, TheUsersResizeIsReportedOnceADragAndTheProgramsNot) {
  HWND w = Make();
  // Making and attaching the window may have counted already, so the count starts here.
  resizes = 0;
  {
    // The inner block ends the quiet period right after the change. Were it to last longer, the
    // resizes below that stand for the user's would be silenced as well.
    Win32Controls::Quiet quiet(controls);
    SetWindowPos(w, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  controls.setVisible(kMenu, false);  // the bar goes, the client area grows
  EXPECT_EQ(resizes, 0);

  // The same call without Quiet counts as the user's, and outside a drag it is reported at once.
  SetWindowPos(w, nullptr, 0, 0, 320, 220, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(resizes, 1);
  // These two messages bracket the system's move and size loop. Both size changes between them are
  // held back, and the end of the drag reports them as one, taking the count from 1 to 2.
  SendMessageW(w, WM_ENTERSIZEMOVE, 0, 0);
  SetWindowPos(w, nullptr, 0, 0, 340, 240, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(w, nullptr, 0, 0, 360, 260, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(resizes, 1);
  SendMessageW(w, WM_EXITSIZEMOVE, 0, 0);
  EXPECT_EQ(resizes, 2);
  // A drag that changed nothing is not a resize.
  SendMessageW(w, WM_ENTERSIZEMOVE, 0, 0);
  SendMessageW(w, WM_EXITSIZEMOVE, 0, 0);
  EXPECT_EQ(resizes, 2);
}

// The face is laid out when the window is first shown and when it is restored or maximized,
// by the program too, once that change is done; a layout's own changes start no other.
TEST_F(Win32ControlsTest, FirstShowAndEachRestoreOrMaximizeLayOutTheFaceOnceDone) {
  HWND w = Make();
  // Handles the messages waiting for this window until none is left. A layout put off until after
  // a change of state is reported during this step.
  const auto pump = [w] {
    MSG msg{};
    while (PeekMessageW(&msg, w, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  };
  // Quiet is gone by the time the lambda returns, so the later pump runs without it. The layout
  // therefore has to come although the change itself was made quietly.
  const auto quietly = [&](int show) {
    Win32Controls::Quiet quiet(controls);
    ShowWindow(w, show);
  };
  pump();
  resizes = 0;
  // The counts are running totals. Each before_pump equals the after_pump of the row above, which
  // means that ShowWindow itself never reports; for SW_MAXIMIZE the count stays 2 until the pump
  // makes it 3.
  struct Step {
    int show;
    int before_pump;
    int after_pump;
  } const steps[] = {
      {SW_SHOWNOACTIVATE, 0, 1},  // first shown
      {SW_HIDE, 1, 1},            // hidden
      {SW_SHOWNOACTIVATE, 1, 1},  // shown again: no new layout
      {SW_MINIMIZE, 1, 1},        // the program's minimize
      {SW_RESTORE, 1, 2},         // not inside the restore, after it
      {SW_MAXIMIZE, 2, 3},        // maximized
      {SW_SHOWMAXIMIZED, 3, 3},   // no change of state
      {SW_RESTORE, 3, 4},         // restored from maximized
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.show);
    quietly(step.show);
    EXPECT_EQ(resizes, step.before_pump);
    pump();
    EXPECT_EQ(resizes, step.after_pump);
  }
}

// The callback changes the window's state and size on each call, so a layout that answered its own
// changes would lead to another one. One first show must give exactly one layout.
TEST_F(Win32ControlsTest, ALayoutThatChangesTheWindowStartsNoOther) {
  int layouts = 0;
  HWND w = nullptr;
  // The callback needs the object that is being constructed with it, so it goes through this
  // pointer. Both the pointer and the window handle are set before attach, ahead of any message
  // that could start a layout.
  Win32Controls* self = nullptr;
  Win32Controls own([](int, ControlEvent) {}, [] {},
                    [&] {
                      ++layouts;
                      Win32Controls::Quiet quiet(*self);
                      // Switching between maximized and restored makes sure that there is a real
                      // change of state, whichever state the layout finds.
                      ShowWindow(w, IsZoomed(w) ? SW_RESTORE : SW_MAXIMIZE);
                      SetWindowPos(w, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
                    });
  Win32FormWindow other{nullptr};
  w = static_cast<HWND>(other.make());
  ASSERT_NE(w, nullptr);
  self = &own;
  own.attach(w);
  {
    Win32Controls::Quiet quiet(own);
    ShowWindow(w, SW_SHOWNOACTIVATE);
  }
  MSG msg{};
  for (int i = 0; i < 5; ++i)
    while (PeekMessageW(&msg, w, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  EXPECT_EQ(layouts, 1);
}

TEST_F(Win32ControlsTest, TheMenuBarShowsWhatIsVisibleWithItsCheckMarks) {
  HWND w = Make();
  HMENU bar = GetMenu(w);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(MenuCaptions(bar), std::vector<std::wstring>{L"Setup"});
  EXPECT_EQ(MenuCaptions(GetSubMenu(bar, 0)), (std::vector<std::wstring>{L"Item", L"Checked"}));

  controls.setChecked(kChecked, true);
  controls.setVisible(kItem, false);
  controls.setText(kChecked, "Renamed");
  // The bar is asked for anew instead of using the earlier handle, since a change of what is
  // visible may replace the menu. The hidden item is left out altogether, not greyed.
  EXPECT_EQ(MenuCaptions(GetSubMenu(GetMenu(w), 0)), std::vector<std::wstring>{L"Renamed [x]"});
  controls.setVisible(kMenu, false);
  EXPECT_EQ(GetMenu(w), nullptr) << "no bar without a visible menu";
  controls.setVisible(kMenu, true);
  EXPECT_EQ(MenuCaptions(GetMenu(w)), std::vector<std::wstring>{L"Setup"});
}

TEST_F(Win32ControlsTest, ColoursGoToTheControlsAndTheirBackgrounds) {
  HWND w = Make();
  // Colours are in the system's order, with red in the lowest byte: 0x0000FF is pure red, and
  // 0x00A00000 is blue at 0xA0.
  controls.setForeColor(kLink, 0x0000FF);
  controls.setBackColor(kLabel, 0x00A00000);
  HDC dc = GetDC(w);
  std::intptr_t result = 0;
  // The message is handed over directly, as the system would send it before painting a static
  // control: the device context in wParam and the control in lParam. The handler sets the colours
  // on that context and returns a brush through result.
  ASSERT_TRUE(controls.handle(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                              reinterpret_cast<LPARAM>(Of(kLink)), result));
  EXPECT_EQ(GetTextColor(dc), RGB(0xFF, 0, 0));
  ASSERT_TRUE(controls.handle(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                              reinterpret_cast<LPARAM>(Of(kLabel)), result));
  EXPECT_EQ(GetBkColor(dc), static_cast<COLORREF>(0x00A00000));
  LOGBRUSH brush{};
  // The background colour on the context covers only what lies behind the letters, while the
  // returned brush fills the rest of the control. Both must have the same colour, so the brush is
  // read back too.
  GetObjectW(reinterpret_cast<HBRUSH>(result), sizeof brush, &brush);
  EXPECT_EQ(brush.lbColor, static_cast<COLORREF>(0x00A00000));
  ReleaseDC(w, dc);
}

}  // namespace
}  // namespace callvane::test
