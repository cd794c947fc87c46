/*
 * Turns a MainControl value into its name as text by using the value as an index into a table kept
 * in the enum's order.
 */
#include "app/MainWindowControls.h"

namespace callvane {

const char* ControlName(MainControl c) {
  static constexpr const char* kNames[] = {
      "txtAddress",
      "cmdGo",
      "cmdBack",
      "cmdForward",
      "cmdStop",
      "cmdRefresh",
      "WebBrowser1",
      "lbllabel1",
      "lblLookupCallsign",
      "source",
      "cmdCommand1",
      "warnLabel1",
      "warnoptLookupTypeXML",
      "warnoptLookupTypeHTTP",
      "warnlblForInformation",
      "warnlLabel2",
      "warnCommand1",
      "passLabel1",
      "passLabel2",
      "passLabel3",
      "lblUsername",
      "lblPassword",
      "txtpassUserName",
      "passPassword",
      "passCommand1",
      "mnuSetup",
      "mnuShowExtendedAlways",
      "mnuChangeLookupType",
      "mnuSetPassword",
      "mnuDebugOnOff",
      "mnuDebugOn",
      "mnuDebugOff",
      "mnuShowExtended",
      "mnuAbout",
      "mnuUpdateAvailable",
  };
  // Catches a name missing or added, but not two names swapped, so a new control must go at the
  // same position in both lists.
  static_assert(sizeof kNames / sizeof kNames[0] == static_cast<int>(MainControl::Count));
  const auto i = static_cast<int>(c);
  // Count and values outside the enum give an empty string, never a null pointer.
  return i >= 0 && i < static_cast<int>(MainControl::Count) ? kNames[i] : "";
}

}  // namespace callvane
