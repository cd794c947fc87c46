#pragma once

#include <cstdint>

#include "app/FormView.h"

namespace callvane {

// The controls and menu items of the extended information window. Arrays of the design
// (lblname, cmdPicture, OptFindMapBy, mnuFindMapBy, mnuMapSettoUse) are one entry per index.
enum class ExtendedControl {
  // The window itself, for its background colour.
  Form,
  lblCallsign,
  txtEffDate,
  txtExpDate,
  txtClass,
  txtLookups,
  txtLat,
  txtLong,
  txtCodes,
  txtAreaCode,
  txtTimeZone,
  txtGMTOffset,
  txtDST,
  txtQSLManager,
  txtURL,
  txtEmail,
  txtIOTA,
  lblQslS,
  lblQSL,
  lblLastUpdate,
  lblname0,
  lblname1,
  lblname2,
  lblname3,
  lblname4,
  lblname5,
  lblname6,
  lblname7,
  lblname8,
  lblname9,
  lblname10,
  lblname11,
  lblname12,
  lblname13,
  lblname14,
  cmdWebPage,
  cmdEmail,
  cmdPicture0,
  cmdPicture1,
  cmdPicture2,
  cmdPicture3,
  txtAddresslabel,
  cmdCopyToClipboard,
  cmdCloseBottom,
  FraFindMap,
  OptFindMapBy0,
  OptFindMapBy1,
  WebBrowser1,
  StatusBar,
  // Menus.
  mnuSetup,
  mnuSetonTop,
  mnuOpeninBrowser,
  mnuSetbackgroundColor,
  mnuSetLabelColor,
  mnusetlabelTextColor,
  mnuSetInfoColor,
  mnuSetInfoTextColor,
  mnuMaps,
  mnuFindMap,
  mnuFindMapBy0,
  mnuFindMapBy1,
  mnuMapSet,
  mnuMapSettoUse0,
  mnuMapSettoUse1,
  mnuMapSettoUse2,
};

// Entry `index` of a control array whose index 0 is `first`.
constexpr ExtendedControl Indexed(ExtendedControl first, int index) {
  return static_cast<ExtendedControl>(static_cast<int>(first) + index);
}

// The extended window's view: a form view that also paints backgrounds. Releasing the mouse
// over an option of "Find map by:" comes back as ControlEvent::Click of that option.
class ExtendedView : public FormView<ExtendedControl> {
 public:
  // Background colour as 0x00BBGGRR; ExtendedControl::Form is the window's own.
  virtual void setBackColor(ExtendedControl c, std::uint32_t bgr) = 0;
  virtual std::uint32_t backColor(ExtendedControl c) const = 0;
};

}  // namespace callvane
