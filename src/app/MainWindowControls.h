#pragma once

namespace callvane {

// The controls and menu items of the main window wndCallvane.
enum class MainControl {
  txtAddress,
  cmdGo,
  cmdBack,
  cmdForward,
  cmdStop,
  cmdRefresh,
  WebBrowser1,
  lbllabel1,
  lblLookupCallsign,
  source,
  cmdCommand1,
  // lookup-type panel
  warnLabel1,
  warnoptLookupTypeXML,
  warnoptLookupTypeHTTP,
  warnlblForInformation,
  warnlLabel2,
  warnCommand1,
  // password panel
  passLabel1,
  passLabel2,
  passLabel3,
  lblUsername,
  lblPassword,
  txtpassUserName,
  passPassword,
  passCommand1,
  // menus
  mnuSetup,
  mnuShowExtendedAlways,
  mnuChangeLookupType,
  mnuSetPassword,
  mnuDebugOnOff,
  mnuDebugOn,   // mnuDebug(0)
  mnuDebugOff,  // mnuDebug(1)
  mnuShowExtended,
  mnuAbout,
  mnuUpdateAvailable,
  Count
};

}  // namespace callvane
