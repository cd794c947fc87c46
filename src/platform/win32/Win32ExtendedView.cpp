/*
 * Describes the extended window as controls and menus, all added in the constructor before any
 * window exists; the base class attaches them once the window is made. Tables drive the repeated
 * parts, the edit boxes and the menu bar. Colours go to the controls, except the form's own, which
 * is also kept here to be read back. System commands go to the presenter when there is one.
 */
#include "platform/win32/Win32ExtendedView.h"

#include <windows.h>

namespace callvane {
namespace {

using C = ExtendedControl;
using K = Win32ControlKind;

constexpr C kBoxes[] = {C::txtEffDate, C::txtExpDate,    C::txtClass,    C::txtLookups,  C::txtLat,
                        C::txtLong,    C::txtCodes,      C::txtAreaCode, C::txtTimeZone, C::txtGMTOffset,
                        C::txtDST,     C::txtQSLManager, C::txtURL,      C::txtEmail,    C::txtIOTA};

// An item without a parent stands on the bar itself. A parent's row comes before those of its
// children, as the constructor adds the rows in order.
struct MenuDesign {
  C item;
  std::optional<C> parent;
};

// The menu bar, in its order; the presenter gives the captions.
const MenuDesign kMenus[] = {
    {C::mnuSetup, std::nullopt},        {C::mnuSetonTop, C::mnuSetup},
    {C::mnuOpeninBrowser, C::mnuSetup}, {C::mnuSetbackgroundColor, C::mnuSetup},
    {C::mnuSetLabelColor, C::mnuSetup}, {C::mnusetlabelTextColor, C::mnuSetup},
    {C::mnuSetInfoColor, C::mnuSetup},  {C::mnuSetInfoTextColor, C::mnuSetup},
    {C::mnuMaps, std::nullopt},         {C::mnuFindMap, C::mnuMaps},
    {C::mnuFindMapBy0, C::mnuFindMap},  {C::mnuFindMapBy1, C::mnuFindMap},
    {C::mnuMapSet, C::mnuMaps},         {C::mnuMapSettoUse0, C::mnuMapSet},
    {C::mnuMapSettoUse1, C::mnuMapSet}, {C::mnuMapSettoUse2, C::mnuMapSet},
};

}  // namespace

Win32ExtendedView::Win32ExtendedView()
    : form_([this](std::uintptr_t command) {
        if (auto* ev = events()) ev->Form_SysCommand(command);
      }) {
  Win32Controls& c = controls();
  // The design's bold face throughout.
  c.setFont(L"Tahoma", 8, true);
  // SS_CENTER centres the text across the label, SS_CENTERIMAGE centres its single line
  // vertically.
  c.addControl(Id(C::lblCallsign), K::Label, 0, std::nullopt, SS_CENTER | SS_CENTERIMAGE);
  // Replaces the default font set above for this one label.
  c.setFont(Id(C::lblCallsign), L"Tahoma", 10, true);
  for (int i = 0; i < 15; ++i)
    c.addControl(Id(Indexed(C::lblname0, i)), K::Label, 0, std::nullopt, SS_CENTER | SS_CENTERIMAGE);
  c.addControl(Id(C::lblQslS), K::Label, 0, std::nullopt, SS_CENTER | SS_CENTERIMAGE);
  c.addControl(Id(C::lblQSL), K::Label, 0, std::nullopt, SS_CENTERIMAGE);
  c.addControl(Id(C::lblLastUpdate), K::Label, 0, std::nullopt, SS_RIGHT | SS_CENTERIMAGE);
  c.setFont(Id(C::lblLastUpdate), L"Times New Roman", 8, true);
  for (C box : kBoxes) c.addControl(Id(box), K::Edit);
  c.addControl(Id(C::txtAddresslabel), K::MultiLineEdit);
  c.addControl(Id(C::cmdWebPage), K::Button);
  c.addControl(Id(C::cmdEmail), K::Button);
  for (C button : {C::cmdPicture0, C::cmdPicture1, C::cmdPicture2, C::cmdPicture3, C::cmdCopyToClipboard,
                   C::cmdCloseBottom})
    c.addControl(Id(button), K::Button);
  c.addControl(Id(C::FraFindMap), K::Frame);
  // The options stand inside the frame, placed relative to it, and exclude each other.
  for (C option : {C::OptFindMapBy0, C::OptFindMapBy1})
    c.addControl(Id(option), K::Option, 1, Id(C::FraFindMap));
  c.addControl(Id(C::WebBrowser1), K::Host);
  c.addControl(Id(C::StatusBar), K::Panel);
  for (const MenuDesign& m : kMenus) {
    // Stays empty for a top-level menu; otherwise it is the parent's control number, for
    // mnuSetonTop that of mnuSetup.
    std::optional<int> parent;
    if (m.parent) parent = Id(*m.parent);
    c.addMenu(Id(m.item), "", parent);
  }
  // Letters stand in for the pictures of the two small buttons.
  c.setText(Id(C::cmdWebPage), "W");
  c.setText(Id(C::cmdEmail), "@");
}

void Win32ExtendedView::setBackColor(ExtendedControl c, std::uint32_t bgr) {
  // The form is not one of the added controls, so its colour goes to the window and into
  // form_back_. Red is the lowest byte: 0x000000FF is pure red.
  if (c == C::Form) {
    form_back_ = bgr;
    controls().setWindowBackColor(bgr);
    return;
  }
  controls().setBackColor(Id(c), bgr);
}

void* Win32ExtendedView::browserPlace() {
  // prepared() comes first, so that the controls are attached to a window before the host's handle
  // is asked for.
  return prepared() != nullptr ? controls().control(Id(C::WebBrowser1)) : nullptr;
}

std::uint32_t Win32ExtendedView::backColor(ExtendedControl c) const {
  // The form's colour reads as 0, black, until it is first set.
  return c == C::Form ? form_back_ : controls().backColor(Id(c));
}

}  // namespace callvane
