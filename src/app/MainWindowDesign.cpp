#include "app/MainWindowDesign.h"

namespace callvane {
namespace {

using C = MainControl;

struct ControlDesign {
  C control;
  Rect place;
  const char* caption;
  const char* tooltip;
  std::uint32_t fore_color;
  bool visible;
};

// The panels lie to the right of every face until a panel is shown.
constexpr int kPanelsLeft = 11400;

// The browser's row lies below the compact window (at most 1500 high with its menu bar) until
// the browser layout moves it to the top.
constexpr int kBrowserRowTop = 1500;

constexpr ControlDesign kDesign[] = {
    {C::txtAddress, {5, kBrowserRowTop, 4335, 285}, "", "", 0, true},
    {C::cmdGo, {4350, kBrowserRowTop + 20, 495, 255}, "GO!", "", 0, true},
    {C::cmdBack, {4885, kBrowserRowTop + 20, 255, 255}, "", "Back", 0, true},
    {C::cmdForward, {5180, kBrowserRowTop + 20, 255, 255}, "", "Forward", 0, true},
    {C::cmdStop, {5475, kBrowserRowTop + 20, 255, 255}, "", "Stop", 0, true},
    {C::cmdRefresh, {5770, kBrowserRowTop + 20, 255, 255}, "", "ReFresh", 0, true},
    {C::WebBrowser1, {120, 1560, 7815, 6255}, "", "", 0, true},
    {C::lbllabel1, {120, 120, 1485, 195}, "Lookup Callsign :", "", 0, true},
    {C::lblLookupCallsign, {1610, 120, 1515, 195}, "", "", kRed, true},
    {C::source, {8280, 480, 2415, 2655}, "", "", 0, false},
    // The test button stays at its place but is not offered to users.
    {C::cmdCommand1, {3360, 0, 855, 375}, "Command1", "", 0, false},
    {C::warnLabel1, {kPanelsLeft + 240, 120, 6165, 1275}, "", "", 0, true},
    {C::warnoptLookupTypeXML, {kPanelsLeft + 240, 1560, 6495, 1215}, "", "", 0, true},
    {C::warnoptLookupTypeHTTP, {kPanelsLeft + 240, 3600, 6495, 975}, "", "", 0, true},
    {C::warnlblForInformation,
     {kPanelsLeft + 1080, 2880, 4695, 195},
     "For Information on QRZ's XML Data feed Click link below",
     "",
     kRed,
     true},
    {C::warnlLabel2, {kPanelsLeft + 1800, 3120, 2625, 195}, "", "", kBlue, true},
    {C::warnCommand1, {kPanelsLeft + 2640, 4800, 1335, 360}, "OK", "", 0, true},
    {C::passLabel1, {kPanelsLeft + 360, 240, 6045, 1635}, "", "", 0, true},
    {C::passLabel2, {kPanelsLeft + 360, 2280, 6045, 435}, "", "", 0, true},
    {C::passLabel3, {kPanelsLeft + 360, 1920, 3525, 195}, "", "", kBlue, true},
    {C::lblUsername, {kPanelsLeft + 1320, 2880, 915, 195}, "Username:", "", 0, true},
    {C::lblPassword, {kPanelsLeft + 3600, 2880, 855, 195}, "Password:", "", 0, true},
    {C::txtpassUserName, {kPanelsLeft + 1320, 3120, 1455, 285}, "", "", 0, true},
    {C::passPassword, {kPanelsLeft + 3600, 3120, 1335, 285}, "", "", 0, true},
    {C::passCommand1, {kPanelsLeft + 2520, 3600, 1335, 360}, "OK", "", 0, true},
};

}  // namespace

void ApplyMainWindowDesign(FormView<MainControl>& view) {
  for (const ControlDesign& d : kDesign) {
    view.setGeometry(d.control, d.place);
    if (*d.caption) view.setText(d.control, d.caption);
    if (*d.tooltip) view.setToolTip(d.control, d.tooltip);
    view.setForeColor(d.control, d.fore_color);
    view.setVisible(d.control, d.visible);
  }
}

}  // namespace callvane
