/*
 * Shows the details of a looked-up call sign, with an address label, maps, a picture and a
 * biography. A reply enters through SetExtendedText, is parsed into the text boxes and the address
 * members, and those then decide which buttons are offered. Maps and the biography are written as
 * page files in the program's folder and opened from there, in the embedded browser or the default
 * one as ShowinDefaultBrowser_ says. View events arrive in OnControl, which passes them to the
 * click methods. Form_Load must run before the window is used, and Unload stores its position and
 * takes it off the list of loaded forms.
 */
#include "extended/ExtendedWindow.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/Step.h"
#include "platform/Dialogs.h"
#include "platform/InternetTransfer.h"
#include "platform/PercentEncode.h"
#include "platform/Platform.h"
#include "platform/ProgramFiles.h"
#include "platform/Shell.h"
#include "platform/WebBrowser.h"
#include "platform/WindowSystem.h"
#include "platform/XmlDocument.h"

namespace callvane {
namespace {

using C = ExtendedControl;

// One caption with its data box, both placed in twips. LayOut and the label colour methods walk
// the table, so a caption added here is placed and coloured with the rest; its box also needs
// entries in kInfoBoxes and kClearedBoxes, and a fill in FillExtendedFields, to be coloured,
// emptied and filled.
struct Field {
  C caption;
  const char* caption_text;
  Rect caption_place;
  C box;
  Rect box_place;
  const char* element;
};

// The fifteen caption labels (lblname 0 to 14) with their data boxes and reply elements.
constexpr Field kFields[] = {
    {C::lblname0, "Issued:", {1920, 135, 825, 255}, C::txtEffDate, {2760, 120, 1095, 285}, "efdate"},
    {C::lblname1, "Expires:", {3960, 135, 825, 255}, C::txtExpDate, {4800, 120, 1095, 285}, "expdate"},
    {C::lblname2, "Class:", {6000, 135, 735, 255}, C::txtClass, {6720, 120, 615, 285}, "class"},
    {C::lblname3, "Lookup's:", {120, 495, 975, 255}, C::txtLookups, {1080, 480, 1095, 285}, "u_views"},
    {C::lblname4, "Lat:", {2280, 495, 495, 255}, C::txtLat, {2760, 480, 1095, 285}, "lat"},
    {C::lblname5, "Long:", {3960, 495, 735, 255}, C::txtLong, {4680, 480, 1215, 285}, "lon"},
    {C::lblname6, "Codes:", {6000, 480, 735, 255}, C::txtCodes, {6720, 480, 615, 285}, "codes"},
    {C::lblname7, "AreaCode:", {2160, 855, 975, 255}, C::txtAreaCode, {3120, 840, 495, 285}, "AreaCode"},
    {C::lblname8, "TimeZone:", {3720, 855, 975, 255}, C::txtTimeZone, {4680, 840, 1215, 285}, "TimeZone"},
    {C::lblname9, "GMTOffset:", {120, 855, 1095, 255}, C::txtGMTOffset, {1200, 840, 855, 285}, "GMTOffset"},
    {C::lblname10, "DST:", {6000, 855, 735, 255}, C::txtDST, {6720, 840, 615, 285}, "DST"},
    {C::lblname11,
     "QSL Manager:",
     {120, 1215, 1455, 255},
     C::txtQSLManager,
     {1560, 1200, 3855, 285},
     "qslmgr"},
    {C::lblname12, "Web Site:", {120, 1575, 975, 255}, C::txtURL, {1080, 1560, 5990, 285}, "url"},
    {C::lblname13, "Email Add:", {120, 1935, 1095, 255}, C::txtEmail, {1200, 1920, 2655, 285}, "email"},
    {C::lblname14, "IOTA:", {5520, 1200, 615, 285}, C::txtIOTA, {6120, 1200, 1215, 285}, "iota"},
};

// The 14 data boxes that take the info colours (txtIOTA keeps its own).
constexpr C kInfoBoxes[] = {C::txtAreaCode, C::txtClass,      C::txtCodes,     C::txtDST, C::txtEffDate,
                            C::txtEmail,    C::txtExpDate,    C::txtGMTOffset, C::txtLat, C::txtLong,
                            C::txtLookups,  C::txtQSLManager, C::txtTimeZone,  C::txtURL};

// The data boxes emptied for a new record.
constexpr C kClearedBoxes[] = {C::txtAreaCode, C::txtClass,   C::txtCodes,      C::txtDST,      C::txtEffDate,
                               C::txtEmail,    C::txtExpDate, C::txtGMTOffset,  C::txtIOTA,     C::txtLat,
                               C::txtLong,     C::txtLookups, C::txtQSLManager, C::txtTimeZone, C::txtURL};

// The width, height and left edge stay in use for page views, but ShowBrowserView replaces the top
// of 5880 with kBrowserTop.
constexpr Rect kBrowserDesign{120, 5880, 7215, 4215};
constexpr int kBrowserTop = 2760;
constexpr int kStatusBarHeight = 315;

// The colours from here to kDefaultInfoText apply when a key is missing, empty or unreadable. A
// newly created settings file brings its own values, for example 10485760 for InfoColor where the
// fallback is 16777215.
constexpr std::uint32_t kDefaultBackground = 12632256;
constexpr std::uint32_t kDefaultLabelColor = 12632256;
constexpr std::uint32_t kDefaultLabelText = 0;
constexpr std::uint32_t kDefaultInfoColor = 16777215;
constexpr std::uint32_t kDefaultInfoText = 0;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kCallsignBlue = 0xC00000;  // RGB 0,0,192

bool IsWebAddress(const std::string& text) {
  auto starts = [&](std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      char c = text[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  return starts("http://") || starts("https://");
}

// The word must be in lower case, because only the text is folded. A match may lie inside a longer
// word, and a word longer than the text is refused first so that the index sum stays within the
// text.
bool ContainsNoCase(const std::string& text, std::string_view word) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (word.size() > text.size()) return false;
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    std::size_t j = 0;
    while (j < word.size() && lower(text[i + j]) == word[j]) ++j;
    if (j == word.size()) return true;
  }
  return false;
}

// The address of a mail link: everything but the '@' percent-escaped, so that the address
// can add no header, second recipient or option to the link.
std::string MailtoAddress(const std::string& address) {
  // Each piece between '@' signs is encoded by itself and the signs are put back, so "a?b@c" is
  // encoded as "a?b" and "c" with a plain '@' between them. Without any '@' the loop is skipped
  // and the whole text is encoded.
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = address.find('@'); at != std::string::npos; at = address.find('@', start)) {
    out += PercentEncode(std::string_view(address).substr(start, at - start)) + "@";
    start = at + 1;
  }
  return out + PercentEncode(std::string_view(address).substr(start));
}

Rect ToPixels(const Rect& r) {
  return {TwipsToPixels(r.left), TwipsToPixels(r.top), TwipsToPixels(r.width), TwipsToPixels(r.height)};
}

}  // namespace

// The view, browser and transfer objects are held for later calls. Registering with the view makes
// this object the receiver of its events, so it has to live as long as the view can raise them.
frmExtended::frmExtended(Application& app, ExtendedView& view, WebBrowser& browser, InternetTransfer& inet)
    : app_(app), view_(view), browser_(browser), inet_(inet), settings_(app.settings.programFolder()) {
  view_.setEvents(this);
}

// Wires this window to the two calls by which other subsystems open and close it. Both functions
// capture this object's address, so it must outlive their use.
void frmExtended::Attach() {
  app_.subsystems.ShowExtendedWindow = [this] { Show(); };
  app_.subsystems.CloseExtended = [this] { Unload(); };
}

// Membership in the application's form list is the one record of being loaded: Form_Load enters
// the window first and Unload removes it last.
bool frmExtended::loaded() const {
  return app_.forms.contains(*this);
}

void frmExtended::Log(const std::string& label, const std::string& value) const {
  if (app_.log.Debug) app_.log.DebugWrite(label, value);
}

// Loads the window on the first call, or again after an Unload. On a window that is already loaded
// it only makes it visible and raises it, without reading settings or filling in a record.
void frmExtended::Show() {
  if (!loaded()) Form_Load();
  view_.setWindowVisible(true);
  view_.bringToTop();
}

// Puts captions, places and starting visibility on the view, with all measures in twips. It runs
// before the settings are loaded, so stored colours and the stored position come on top of it.
void frmExtended::LayOut() {
  view_.setCaption(kCaption);
  view_.setBorderStyle(BorderStyle::FixedSingle);
  view_.setGeometry(C::lblCallsign, {120, 120, 1695, 300});
  view_.setText(C::lblCallsign, " ");
  view_.setBackColor(C::lblCallsign, kWhite);
  view_.setForeColor(C::lblCallsign, kCallsignBlue);
  for (const Field& f : kFields) {
    view_.setGeometry(f.caption, f.caption_place);
    view_.setText(f.caption, f.caption_text);
    view_.setGeometry(f.box, f.box_place);
  }
  view_.setGeometry(C::cmdWebPage, {7080, 1560, 300, 285});
  view_.setToolTip(C::cmdWebPage, "Open Website in Browser");
  view_.setGeometry(C::cmdEmail, {3875, 1935, 300, 285});
  view_.setToolTip(C::cmdEmail, "Send Email");
  view_.setVisible(C::cmdEmail, false);
  view_.setGeometry(C::lblQslS, {4200, 1920, 870, 195});
  view_.setText(C::lblQslS, "Qsl's Via :");
  view_.setGeometry(C::lblQSL, {5160, 1920, 2115, 195});
  static constexpr const char* kButtons[] = {"Label", "Map", "Picture", "Bio"};
  for (int i = 0; i < 4; ++i) {
    // Indexed relies on cmdPicture0 to cmdPicture3 standing together in the enum. The left edges
    // come out as 600, 1560, 2520 and 3480.
    const C button = Indexed(C::cmdPicture0, i);
    view_.setGeometry(button, {600 + 960 * i, 2280, 735, 255});
    view_.setText(button, kButtons[i]);
    // Map, Picture and Bio wait for a record that offers them.
    view_.setVisible(button, i == 0);
  }
  view_.setGeometry(C::lblLastUpdate, {4560, 2280, 2775, 255});
  view_.setGeometry(C::txtAddresslabel, {2280, 2880, 2535, 1215});
  view_.setGeometry(C::cmdCopyToClipboard, {4920, 2880, 855, 495});
  view_.setText(C::cmdCopyToClipboard, "Copy to Clipboard");
  view_.setGeometry(C::cmdCloseBottom, {4920, 3720, 855, 375});
  view_.setText(C::cmdCloseBottom, "Close");
  view_.setGeometry(C::FraFindMap, {0, 4800, 2535, 525});
  view_.setText(C::FraFindMap, "Find map by:");
  view_.setGeometry(C::OptFindMapBy0, {120, 240, 1095, 255});
  view_.setText(C::OptFindMapBy0, "Lat/Long");
  view_.setGeometry(C::OptFindMapBy1, {1320, 240, 1095, 255});
  view_.setText(C::OptFindMapBy1, "Address");
  view_.setGeometry(C::WebBrowser1, kBrowserDesign);
  // The browser is made when a page is first shown in it.
  view_.setVisible(C::WebBrowser1, false);
  view_.setGeometry(C::StatusBar, {0, 8700, kClientWidth, kStatusBarHeight});

  view_.setText(C::mnuSetup, "Setup");
  view_.setText(C::mnuSetonTop, "Set on Top");
  view_.setText(C::mnuOpeninBrowser, "Open Maps,Picts,Bio in Default Browser");
  view_.setText(C::mnuSetbackgroundColor, "Set Background Color");
  view_.setText(C::mnuSetLabelColor, "Set Label Background Color");
  view_.setText(C::mnusetlabelTextColor, "Set Label Text Color");
  view_.setText(C::mnuSetInfoColor, "Set Info Background Color");
  view_.setText(C::mnuSetInfoTextColor, "Set Info Text Color");
  view_.setText(C::mnuMaps, "Maps");
  view_.setText(C::mnuFindMap, "Find Location by");
  view_.setText(C::mnuFindMapBy0, "Lat/Long");
  view_.setText(C::mnuFindMapBy1, "Address");
  view_.setText(C::mnuMapSet, "MapSet to Use");
  view_.setText(C::mnuMapSettoUse0, "Google Maps (more accurate)");
  view_.setText(C::mnuMapSettoUse1, "VirtualEarth Maps (better imagery)");
  view_.setText(C::mnuMapSettoUse2, "OpenStreetMap");

  // The client area is 7425 twips wide whatever the view's frame.
  Rect r = view_.windowGeometry();
  // The added 120 is a first guess at the frame. The view is then asked for its real client width
  // and the window is corrected by the difference: a client width of 7400 gives a delta of 25. A
  // width of 0 is taken as not known and no correction is made.
  r.width = kClientWidth + 120;
  r.height = kCompactHeight;
  view_.setWindowGeometry(r);
  if (const int delta = kClientWidth - view_.clientWidth(); delta != 0 && view_.clientWidth() > 0) {
    r.width += delta;
    view_.setWindowGeometry(r);
  }
}

// Brings the window to its starting state in a fixed order: layout, settings, compact height,
// empty browser page, then the last reply. The height follows the settings because SetHeight keeps
// the restored top and left and changes only the height.
void frmExtended::Form_Load() {
  app_.forms.add(*this);
  Log("frmExtended Form_Load -> ", "");
  Step([&] { LayOut(); });
  Step([&] { ExtendedTextbox_.clear(); });
  Step([&] { LoadExtendedSettings(); });
  app_.state.ExtendedWindowOpen = true;
  Step([&] { SetHeight(kCompactHeight); });
  Step([&] { ClearBrowserWindow(); });
  // With no reply so far the text is empty, and ExtendedTextbox_Change leaves the fresh layout as
  // it is.
  Step([&] { SetExtendedText(app_.state.LastXmlReply); });
  // This comes last because ApplyOnTop passes on the window's current rectangle, which must
  // already hold the restored position and the compact height. A missing or unreadable setting
  // means on top.
  Step([&] {
    const bool on_top =
        ParseBoolean(settings_.ReadExtendedIniValue("ExtendedSetonTop", "True")).value_or(true);
    ApplyOnTop(on_top);
    view_.setChecked(C::mnuSetonTop, on_top);
  });
}

// Does nothing on a window that is not loaded, so a second call writes no settings. The geometry
// is read and stored while the window is still visible, and removal from the form list makes the
// next Show load everything anew.
void frmExtended::Unload() {
  if (!loaded()) return;
  Log("frmExtended Form_Unload -> ", "");
  Step([&] {
    const Rect r = view_.windowGeometry();
    settings_.WriteExtendedIniValue("Top", NumberText(r.top));
    settings_.WriteExtendedIniValue("Left", NumberText(r.left));
    settings_.WriteExtendedIniValue("WindowState", std::to_string(static_cast<int>(view_.windowState())));
  });
  app_.state.ExtendedWindowOpen = false;
  view_.setWindowVisible(false);
  app_.forms.remove(*this);
}

// Passes the wish on with the window's rectangle in pixels, while the view works in twips. The
// menu mark and the stored setting are left to the caller.
void frmExtended::ApplyOnTop(bool on_top) {
  app_.main.SetTopMostWindow(on_top, view_, ToPixels(view_.windowGeometry()));
}

// Changes the height and keeps position and width. The compact height also hides everything below
// the button row; for a taller view the caller chooses what to show, so it must call this first
// and set visibility afterwards. The status bar is placed from the client height after the change:
// 3000 puts its top at 2685, and a client area lower than the bar puts it at 0.
void frmExtended::SetHeight(int twips) {
  Rect r = view_.windowGeometry();
  r.height = twips;
  view_.setWindowGeometry(r);
  // Below the button row nothing shows in the compact view, whatever the frame's height.
  if (twips == kCompactHeight) {
    for (C c : {C::txtAddresslabel, C::cmdCopyToClipboard, C::cmdCloseBottom, C::WebBrowser1, C::FraFindMap})
      view_.setVisible(c, false);
  }
  // The status bar keeps to the bottom edge.
  view_.setGeometry(C::StatusBar, {0, std::max(0, view_.clientHeight() - kStatusBarHeight), kClientWidth,
                                   kStatusBarHeight});
}

void frmExtended::SetStatus(const std::string& text) {
  view_.setText(C::StatusBar, text);
}

// ---- Settings ----

void frmExtended::LoadExtendedSettings() {
  // The file is created before the first read, so that a first run reads the default lines rather
  // than the fallbacks given below.
  Step([&] { settings_.CheckforInIfile(); });
  Step([&] { MapSet_ = settings_.ReadExtendedIniValue("MapSet", "Google"); });
  Step([&] {
    // Going through the menu handler sets the member and both pairs of marks at once. The handler
    // also writes the value back, so a new file, which has no FindMapBy line, gets one with 1 on
    // the first load.
    const auto index = ParseSmallInteger(settings_.ReadExtendedIniValue("FindMapBy", "1")).value_or(1);
    mnuFindMapBy_Click(index);
  });
  Step([&] {
    view_.setChecked(C::mnuMapSettoUse0, MapSet_ == "Google");
    view_.setChecked(C::mnuMapSettoUse2, MapSet_ == "OSM");
    view_.setChecked(C::mnuMapSettoUse1, MapSet_ != "Google" && MapSet_ != "OSM");
  });
  Step([&] {
    ShowinDefaultBrowser_ =
        ParseBoolean(settings_.ReadExtendedIniValue("ShowinDefaultBrowser", "False")).value_or(false);
    view_.setChecked(C::mnuOpeninBrowser, ShowinDefaultBrowser_);
  });
  // The fallback is used twice: as text for a missing or empty key, and as a number when the
  // stored text is no colour. So "abc" and no entry at all give the same colour.
  auto color = [&](const char* key, std::uint32_t def) {
    return ParseColor(settings_.ReadExtendedIniValue(key, std::to_string(def))).value_or(def);
  };
  Step([&] { ApplyBackground(color("BackgroundColor", kDefaultBackground)); });
  Step([&] { ApplyLabelColor(color("LabelColor", kDefaultLabelColor)); });
  // lblLastUpdate is not one of the captions in kFields and has to be given the text colour by
  // itself.
  Step([&] {
    const std::uint32_t text = color("LabelTextColor", kDefaultLabelText);
    ApplyLabelTextColor(text);
    view_.setForeColor(C::lblLastUpdate, text);
  });
  Step([&] { ApplyInfoColor(color("InfoColor", kDefaultInfoColor)); });
  Step([&] { ApplyInfoTextColor(color("InfoTextColor", kDefaultInfoText)); });
  Step([&] { RestoreExtendedWindowPosition(); });
}

// Each coordinate falls back to the window's present one when its key is missing. The geometry is
// read again before the left edge is set, so that any change the view made to the first request is
// kept. Text without a leading number gives 0, and decimals are cut off: "5.7" becomes 5.
void frmExtended::RestoreExtendedWindowPosition() {
  Rect r = view_.windowGeometry();
  r.top = static_cast<int>(LeadingNumber(settings_.ReadExtendedIniValue("Top", std::to_string(r.top))));
  view_.setWindowGeometry(r);
  r = view_.windowGeometry();
  r.left = static_cast<int>(LeadingNumber(settings_.ReadExtendedIniValue("Left", std::to_string(r.left))));
  view_.setWindowGeometry(r);
  // The state is rounded before the range check, so 1.4 counts as 1, while 3 or -1 leaves the
  // window state alone.
  const double state = std::round(LeadingNumber(
      settings_.ReadExtendedIniValue("WindowState", std::to_string(static_cast<int>(view_.windowState())))));
  if (state >= 0 && state <= 2) view_.setWindowState(static_cast<WindowState>(static_cast<int>(state)));
}

// Five items share this colour: the window itself, the last-update label, the map frame and its
// two options.
void frmExtended::ApplyBackground(std::uint32_t color) {
  view_.setBackColor(C::Form, color);
  view_.setBackColor(C::lblLastUpdate, color);
  view_.setBackColor(C::FraFindMap, color);
  view_.setBackColor(C::OptFindMapBy0, color);
  view_.setBackColor(C::OptFindMapBy1, color);
}

void frmExtended::ApplyLabelColor(std::uint32_t color) {
  for (const Field& f : kFields) view_.setBackColor(f.caption, color);
}

void frmExtended::ApplyLabelTextColor(std::uint32_t color) {
  for (const Field& f : kFields) view_.setForeColor(f.caption, color);
}

void frmExtended::ApplyInfoColor(std::uint32_t color) {
  for (C box : kInfoBoxes) view_.setBackColor(box, color);
}

void frmExtended::ApplyInfoTextColor(std::uint32_t color) {
  for (C box : kInfoBoxes) view_.setForeColor(box, color);
}

// Opens the colour dialog on the reference control's present colour. After a cancel the callers
// still run to their end, applying and storing the colour already in use.
std::uint32_t frmExtended::ChooseColor(ExtendedControl reference, bool background) {
  const std::uint32_t initial = background ? view_.backColor(reference) : view_.foreColor(reference);
  // A cancelled dialog still holds its initial colour.
  return app_.platform.dialogs.chooseColor(initial).value_or(initial);
}

void frmExtended::mnuSetbackgroundColor_Click() {
  const std::uint32_t color = ChooseColor(C::Form, true);
  view_.setBackColor(C::Form, color);
  view_.setBackColor(C::lblLastUpdate, color);
  settings_.WriteExtendedIniValue("BackgroundColor", std::to_string(color));
  view_.setBackColor(C::FraFindMap, color);
  view_.setBackColor(C::OptFindMapBy0, color);
  view_.setBackColor(C::OptFindMapBy1, color);
}

void frmExtended::mnuSetLabelColor_Click() {
  // One caption can stand for all fifteen, because ApplyLabelColor paints them together.
  const std::uint32_t color = ChooseColor(C::lblname0, true);
  ApplyLabelColor(color);
  settings_.WriteExtendedIniValue("LabelColor", std::to_string(color));
}

void frmExtended::mnusetlabelTextColor_Click() {
  const std::uint32_t color = ChooseColor(C::lblname0, false);
  ApplyLabelTextColor(color);
  view_.setForeColor(C::lblLastUpdate, color);
  settings_.WriteExtendedIniValue("LabelTextColor", std::to_string(color));
}

void frmExtended::mnuSetInfoColor_Click() {
  // txtAreaCode stands for the whole group of info boxes here, so it must remain in kInfoBoxes for
  // the dialog to open on the group's colour.
  const std::uint32_t color = ChooseColor(C::txtAreaCode, true);
  ApplyInfoColor(color);
  settings_.WriteExtendedIniValue("InfoColor", std::to_string(color));
}

void frmExtended::mnuSetInfoTextColor_Click() {
  const std::uint32_t color = ChooseColor(C::txtAreaCode, false);
  ApplyInfoTextColor(color);
  view_.setForeColor(C::lblLastUpdate, color);
  settings_.WriteExtendedIniValue("InfoTextColor", std::to_string(color));
}

// Keeps the menu marks, the two options and FindMapBy_ in step. It serves both menu clicks and
// loading. An index other than 0 or 1 changes none of them but is still written to the file. No
// map is drawn here; the choice counts from the next click on Map.
void frmExtended::mnuFindMapBy_Click(int index) {
  if (index == 0 || index == 1) {
    FindMapBy_ = index;
    view_.setChecked(C::mnuFindMapBy0, index == 0);
    view_.setChecked(C::mnuFindMapBy1, index == 1);
    view_.setChecked(C::OptFindMapBy0, index == 0);
    view_.setChecked(C::OptFindMapBy1, index == 1);
  }
  settings_.WriteExtendedIniValue("FindMapBy", std::to_string(index));
}

void frmExtended::mnuMapSettoUse_Click(int index) {
  // The marks are read before they are changed, as they tell which way to toggle. With Virtual
  // Earth marked, a click on it gives "Google"; with OpenStreetMap marked, a click on either of
  // the other two selects that one. A map already on display is not redrawn.
  const bool google = view_.isChecked(C::mnuMapSettoUse0);
  const bool ve = view_.isChecked(C::mnuMapSettoUse1);
  // Google and Virtual Earth toggle between each other; OpenStreetMap is simply chosen.
  if (index == 0)
    MapSet_ = google ? "VE" : "Google";
  else if (index == 1)
    MapSet_ = ve ? "Google" : "VE";
  else if (index == 2)
    MapSet_ = "OSM";
  else
    return;
  view_.setChecked(C::mnuMapSettoUse0, MapSet_ == "Google");
  view_.setChecked(C::mnuMapSettoUse1, MapSet_ == "VE");
  view_.setChecked(C::mnuMapSettoUse2, MapSet_ == "OSM");
  settings_.WriteExtendedIniValue("MapSet", MapSet_);
}

void frmExtended::mnuOpeninBrowser_Click() {
  // The menu mark is the state that gets flipped, and the member follows it. Pages opened before
  // the click stay where they are.
  ShowinDefaultBrowser_ = !view_.isChecked(C::mnuOpeninBrowser);
  view_.setChecked(C::mnuOpeninBrowser, ShowinDefaultBrowser_);
  settings_.WriteExtendedIniValue("ShowinDefaultBrowser", ShowinDefaultBrowser_ ? "True" : "False");
}

void frmExtended::mnuSetonTop_Click() {
  // While the window is minimised the click is ignored, and neither the mark nor the setting
  // changes.
  if (view_.windowState() == WindowState::Minimized) return;
  const bool on_top = !view_.isChecked(C::mnuSetonTop);
  ApplyOnTop(on_top);
  view_.setChecked(C::mnuSetonTop, on_top);
  settings_.WriteExtendedIniValue("ExtendedSetonTop", on_top ? "True" : "False");
}

// ---- The record ----

void frmExtended::SetExtendedText(const std::string& reply) {
  ExtendedTextbox_ = reply;
  ExtendedTextbox_Change();
}

// Processes the pending reply: empty the old fields, decide on the picture, fill, then settle the
// map button. Clearing has to come first, because FillExtendedFields skips absent elements and
// values of the previous record would otherwise stay in the boxes.
void frmExtended::ExtendedTextbox_Change() {
  if (ExtendedTextbox_.empty()) return;
  // The copy stays whole when FillExtendedFields empties ExtendedTextbox_.
  const std::string reply = ExtendedTextbox_;
  Step([&] { ClearExtendedFields(); });
  Step([&] {
    // Set before the fill, which reads the image address only when this flag is on. The search is
    // for the exact opening tag in the raw text, so an empty "<image/>" does not count.
    HasImage_ = reply.find("<image>") != std::string::npos;
    view_.setVisible(C::cmdPicture2, HasImage_);
  });
  // The button appears for each reply, with or without an address; cmdEmail_Click does nothing
  // when the box is empty.
  Step([&] { view_.setVisible(C::cmdEmail, true); });
  Step([&] { FillExtendedFields(reply); });
  // FillExtendedFields makes this call itself only when it runs to its end. For a reply without a
  // call sign it returns early, and this call then hides the map button to match the emptied
  // fields.
  Step([&] { CheckMapButtonstatus(); });
}

// Folds the window back to the compact view, which also hides any map, picture or label of the
// previous record, and empties both the boxes and the address parts that feed the label and the
// maps.
void frmExtended::ClearExtendedFields() {
  SetHeight(kCompactHeight);
  SetStatus("");
  for (C box : kClearedBoxes) view_.setText(box, "");
  for (std::string* part : {&fname_, &name_, &addr1_, &addr2_, &state_, &zip_, &country_}) part->clear();
  view_.setText(C::txtAddresslabel, "");
}

// Copies the reply's elements into the view and the address members. Parsing goes by element, but
// whether there is a session, a biography or a call sign is decided by a case-sensitive search of
// the raw text. A reply that does not parse therefore still takes the same path, with each lookup
// giving nothing.
void frmExtended::FillExtendedFields(const std::string& reply) {
  if (reply.empty()) return;
  std::unique_ptr<XmlDocument> doc;
  Step([&] {
    doc = app_.platform.xml.createDocument();
    if (doc && !doc->loadXml(reply)) {
      Log("FillExtendedFields XMLParseError -> ", doc->parseError());
      doc.reset();
    }
  });
  // An absent element (or no document) leaves its field as it is.
  auto select = [&](const char* element) -> std::optional<std::string> {
    return doc ? doc->selectText(element) : std::nullopt;
  };
  auto fill = [&](C box, const char* element) {
    Step([&] {
      if (auto text = select(element)) view_.setText(box, *text);
    });
  };
  auto part = [&](std::string& field, const char* element) {
    Step([&] {
      if (auto text = select(element)) field = *text;
    });
  };
  auto has = [&](const char* word) { return reply.find(word) != std::string::npos; };

  // The key has to be taken over before the biography is requested, since RequestBiography puts it
  // in its address. A reply without a Key element leaves the earlier key in use.
  if (has("Session")) part(ReplySessionKey_, "Key");
  if (has("bio")) Step([&] { RequestBiography(); });
  // Such a reply carries no record, for instance only session data, so the fields stay as they
  // were cleared and the pending text is dropped.
  if (!has("Callsign")) {
    ExtendedTextbox_.clear();
    return;
  }
  Step([&] {
    if (auto call = select("call")) view_.setText(C::lblCallsign, *call);
  });
  static constexpr std::pair<C, const char*> kFirstBoxes[] = {{C::txtAreaCode, "AreaCode"},
                                                              {C::txtClass, "class"},
                                                              {C::txtCodes, "codes"},
                                                              {C::txtDST, "DST"},
                                                              {C::txtEffDate, "efdate"},
                                                              {C::txtExpDate, "expdate"},
                                                              {C::txtGMTOffset, "GMTOffset"},
                                                              {C::txtLat, "lat"},
                                                              {C::txtLong, "lon"},
                                                              {C::txtLookups, "u_views"}};
  for (const auto& [box, element] : kFirstBoxes) fill(box, element);
  Step([&] {
    if (auto date = select("moddate")) view_.setText(C::lblLastUpdate, "Last Update: " + *date);
  });
  static constexpr std::pair<C, const char*> kSecondBoxes[] = {
      {C::txtQSLManager, "qslmgr"}, {C::txtTimeZone, "TimeZone"}, {C::txtURL, "url"}, {C::txtEmail, "email"}};
  for (const auto& [box, element] : kSecondBoxes) fill(box, element);
  // Runs after the call sign and the e-mail box are filled, as it reads both back from the view.
  Step([&] {
    if (!view_.text(C::txtEmail).empty())
      view_.setToolTip(C::cmdEmail, "Send Email to :" + view_.text(C::lblCallsign));
  });
  part(fname_, "fname");
  part(name_, "name");
  part(addr1_, "addr1");
  part(addr2_, "addr2");
  part(state_, "state");
  part(zip_, "zip");
  Step([&] {
    // Only the exact value "1" counts as yes; "0" and an absent element both add nothing. With
    // lotw and mqsl at 1 and eqsl at 0 the label reads "LOTW Paper QSL", and with none of the
    // three it reads "Unknown".
    auto way = [&](const char* element, const char* shown) {
      return select(element).value_or("") == "1" ? std::string(shown) : std::string();
    };
    std::string ways = way("lotw", "LOTW ") + way("eqsl", "eQSL ") + way("mqsl", "Paper QSL");
    view_.setText(C::lblQSL, ways.empty() ? "Unknown" : ways);
  });
  fill(C::txtIOTA, "iota");
  part(country_, "country");
  Step([&] {
    if (HasImage_) {
      if (auto image = select("image")) ImageUrl_ = *image;
    }
  });
  // Needs the latitude box and addr1_ filled in, so it stands after both.
  Step([&] { CheckMapButtonstatus(); });
  Log("FillExtendedFields -> ", view_.text(C::lblCallsign) + " QSL: " + view_.text(C::lblQSL));
  ExtendedTextbox_.clear();
}

// Fetches the biography with the session key of the reply and writes it to its page file. The call
// sign comes from the main window's lookup label, not from the reply being filled in.
// FillExtendedFields waits for the fetch to return before it goes on with the other fields.
void frmExtended::RequestBiography() {
  // Over the configured service, key and call sign percent-encoded as the queries are.
  const std::string call = app_.main.view().text(MainControl::lblLookupCallsign);
  const std::string url = app_.config.XMLBase + "/xml/current/?s=" + PercentEncode(ReplySessionKey_) +
                          ";html=" + PercentEncode(call);
  const FetchResult result = inet_.fetchText(url);
  // The button and the flag are withdrawn before the result is looked at, so each early return
  // below leaves no biography on offer.
  view_.setVisible(C::cmdPicture3, false);
  BioAvailable_ = false;
  // A transfer can succeed and still bring an error page. Status 404 is therefore treated like a
  // failed transfer, and only the logged text differs.
  if (!result.ok() || result.status >= 400) {
    Log("Biography request failed -> ",
        result.ok() ? "status " + std::to_string(result.status) : result.error);
    return;
  }
  if (result.body.empty()) return;
  // The page file is written before the button appears, because a click on it opens that file.
  DisplayBioText(result.body);
  view_.setVisible(C::cmdPicture3, true);
  BioAvailable_ = true;
  Log("Biography received -> ", call + " (" + std::to_string(result.body.size()) + " bytes)");
}

// ---- Buttons ----

void frmExtended::cmdPicture_Click(int index) {
  switch (index) {
    case 0:
      Label_Click();
      break;
    case 1: {
      // With the default browser in use the window needs room only for the map options. They go
      // under the button row, aligned with the Label button: a top of 2280, a height of 255 and a
      // gap of 50 give 2585.
      if (ShowinDefaultBrowser_) {
        SetHeight(kFindMapOnlyHeight);
        const Rect label = view_.geometry(C::cmdPicture0);
        const Rect map = view_.geometry(C::cmdPicture1);
        Rect frame = view_.geometry(C::FraFindMap);
        view_.setGeometry(C::FraFindMap, {label.left, map.top + map.height + 50, frame.width, frame.height});
        view_.setVisible(C::FraFindMap, true);
        view_.setVisible(C::txtAddresslabel, false);
        view_.setVisible(C::cmdCopyToClipboard, false);
        view_.setVisible(C::cmdCloseBottom, false);
      } else {
        // ShowBrowserView moves the browser to its working place, so it must run before the
        // browser's geometry is read for placing the frame. With the design size the frame's top
        // becomes 2760 + 4215 + 50 = 7025.
        ShowBrowserView();
        const Rect browser = view_.geometry(C::WebBrowser1);
        const Rect frame = view_.geometry(C::FraFindMap);
        view_.setGeometry(C::FraFindMap,
                          {browser.left, browser.top + browser.height + 50, frame.width, frame.height});
        view_.setVisible(C::FraFindMap, true);
      }
      // One filled coordinate is enough to count here; a pair that is no use as numbers is sorted
      // out when the page is built.
      const bool latlon = !view_.text(C::txtLat).empty() || !view_.text(C::txtLong).empty();
      const bool address = !addr1_.empty();
      // The preferred way is tried first, then the other one, and the status text tells which was
      // used. With FindMapBy_ at 0, no coordinates and a filled address, the address map is drawn
      // under kLatLongNotFound. With neither, nothing is drawn and the status stays as it was.
      if (FindMapBy_ == 0) {
        if (latlon) {
          DrawLatLon();
          SetStatus(kByLatLong);
        } else if (address) {
          DrawAddress();
          SetStatus(kLatLongNotFound);
        }
      } else if (FindMapBy_ == 1) {
        if (address) {
          DrawAddress();
          SetStatus(kByAddress);
        } else if (latlon) {
          DrawLatLon();
          SetStatus(kAddressNotFound);
        }
      }
      break;
    }
    case 2:
      if (ShowinDefaultBrowser_) {
        SetHeight(kCompactHeight);
        SetStatus("");
        view_.setVisible(C::FraFindMap, false);
      } else {
        ShowBrowserView();
        view_.setVisible(C::FraFindMap, false);
      }
      SetStatus("");
      // The address comes from the reply, so only http and https addresses are opened. A file path
      // or another scheme leaves the view without a new page.
      if (IsWebAddress(ImageUrl_)) {
        if (ShowinDefaultBrowser_)
          app_.platform.shell.open(ImageUrl_);
        else
          browser_.navigate(ImageUrl_);
      }
      break;
    case 3:
      // GetBio opens whatever page file is there, so the flag has to confirm that a biography was
      // received.
      if (!BioAvailable_) return;
      GetBio();
      SetStatus("");
      if (!ShowinDefaultBrowser_) {
        ShowBrowserView();
        view_.setVisible(C::FraFindMap, false);
      }
      break;
    default:
      break;
  }
}

// Turns the window into its tall form with the embedded browser. The map frame is not touched
// here, so each caller shows or hides it afterwards.
void frmExtended::ShowBrowserView() {
  SetHeight(kBrowserHeight);
  view_.setVisible(C::txtAddresslabel, false);
  view_.setVisible(C::cmdCopyToClipboard, false);
  view_.setVisible(C::cmdCloseBottom, true);
  Rect browser = view_.geometry(C::WebBrowser1);
  browser.top = kBrowserTop;
  browser.left = kBrowserDesign.left;
  view_.setGeometry(C::WebBrowser1, browser);
  view_.setVisible(C::WebBrowser1, true);
  // Centres Close under the browser. With the design sizes the left edge is 120 + 3607 - 427 =
  // 3300, the halves being cut to whole twips, and the top is 2760 + 4215 + 30 = 7005.
  const Rect close = view_.geometry(C::cmdCloseBottom);
  view_.setGeometry(C::cmdCloseBottom, {browser.left + browser.width / 2 - close.width / 2,
                                        browser.top + browser.height + 30, close.width, close.height});
}

// Shows the postal address in a box ready for copying and hides what the map and picture views
// use. The text is put together from the address members at each click, so it follows the latest
// record.
void frmExtended::Label_Click() {
  SetHeight(kLabelHeight);
  Rect label = view_.geometry(C::txtAddresslabel);
  label.left = 2280;
  label.top = 2880;
  view_.setGeometry(C::txtAddresslabel, label);
  view_.setVisible(C::txtAddresslabel, true);
  view_.setVisible(C::cmdCopyToClipboard, true);
  view_.setVisible(C::cmdCloseBottom, true);
  view_.setVisible(C::WebBrowser1, false);
  view_.setVisible(C::FraFindMap, false);
  SetStatus("");
  // The blanks and the comma are fixed: addr2 "Springfield", state "IL" and zip "62701" give
  // "Springfield, IL 62701". Empty parts leave their separators and line breaks in place.
  view_.setText(C::txtAddresslabel, fname_ + " " + name_ + "\r\n" + addr1_ + "\r\n" + addr2_ + ", " + state_ +
                                        " " + zip_ + "\r\n" + country_);
  // Both buttons are placed relative to the label, giving left 4835 with the design sizes, and
  // tops of 2880 and 3455. Close must be moved here each time because ShowBrowserView puts it
  // under the browser.
  Rect copy = view_.geometry(C::cmdCopyToClipboard);
  copy.left = label.left + label.width + 20;
  copy.top = label.top;
  view_.setGeometry(C::cmdCopyToClipboard, copy);
  Rect close = view_.geometry(C::cmdCloseBottom);
  close.left = copy.left;
  close.top = copy.top + copy.height + 80;
  view_.setGeometry(C::cmdCloseBottom, close);
}

void frmExtended::cmdCopyToClipboard_Click() {
  app_.platform.dialogs.setClipboardText(view_.text(C::txtAddresslabel));
}

// Closes only the lower part of the window; the record stays loaded and visible in the compact
// view.
void frmExtended::cmdCloseBottom_Click() {
  SetHeight(kCompactHeight);
  SetStatus("");
}

void frmExtended::cmdEmail_Click() {
  const std::string address = view_.text(C::txtEmail);
  if (address.empty()) return;
  app_.platform.shell.open("mailto:" + MailtoAddress(address));
}

void frmExtended::cmdWebPage_Click() {
  const std::string url = view_.text(C::txtURL);
  if (IsWebAddress(url)) app_.platform.shell.open(url);
}

// Draws at once in the way that was clicked, without the fallback of the Map button. FindMapBy_
// and the stored setting keep their values, so this choice holds for one map.
void frmExtended::OptFindMapBy_MouseUp(int index) {
  if (index == 0) DrawLatLon();
  if (index == 1) DrawAddress();
}

// ---- Pages ----

void frmExtended::CheckMapButtonstatus() {
  view_.setVisible(C::cmdPicture1, false);
  view_.setEnabled(C::OptFindMapBy0, false);
  view_.setEnabled(C::OptFindMapBy1, false);
  const bool lat_ok = !view_.text(C::txtLat).empty();
  const bool address_ok = !addr1_.empty();
  // A post office box cannot be found on a map.
  const bool box = ContainsNoCase(addr1_, "box");
  if (lat_ok || (address_ok && !box)) view_.setVisible(C::cmdPicture1, true);
  if (lat_ok) view_.setEnabled(C::OptFindMapBy0, true);
  if (address_ok && !box) view_.setEnabled(C::OptFindMapBy1, true);
}

// Gathers the input of the page builders. Coordinates and call sign are read from the view as
// text, while the address parts come from the members.
MapValues frmExtended::CurrentMapValues() const {
  MapValues v;
  v.addr1 = addr1_;
  v.addr2 = addr2_;
  v.state = state_;
  v.zip = zip_;
  v.country = country_;
  v.lat = view_.text(C::txtLat);
  v.lon = view_.text(C::txtLong);
  v.callsign = view_.text(C::lblCallsign);
  v.default_browser = ShowinDefaultBrowser_;
  return v;
}

MapSources frmExtended::Sources() const {
  const Config& c = app_.config;
  // The values are matched by position, so their order must follow that of MapSources.
  return {c.GoogleMapsBase, c.GoogleMapsKeyAddress, c.GoogleMapsKeyLatLon, c.VirtualEarthBase,
          c.LeafletBase,    c.OsmTileBase,          c.NominatimBase};
}

// Builds the page first and blanks the browser second. When no page results, the blank stays, so
// an earlier map is not mistaken for this record's. A MapSet_ value other than the three returns
// before the browser is touched.
void frmExtended::DrawLatLon() {
  std::optional<std::string> page;
  if (MapSet_ == "Google")
    page = GMapbyLatLonPage(CurrentMapValues(), Sources());
  else if (MapSet_ == "VE")
    page = VEMapbyLatLonPage(CurrentMapValues(), Sources());
  else if (MapSet_ == "OSM")
    page = OsmMapbyLatLonPage(CurrentMapValues(), Sources());
  else
    return;
  Step([&] { browser_.navigate("about:blank"); });
  // Coordinates that are not numbers give no page at all.
  if (page) WritePage(kMapPageFile, *page);
}

// Google and OpenStreetMap share one page file and Virtual Earth has its own; each drawing
// replaces the file's earlier content.
void frmExtended::DrawAddress() {
  if (MapSet_ == "Google") {
    Step([&] { browser_.navigate("about:blank"); });
    WritePage(kMapByAddressPageFile, GMapbyAddressPage(CurrentMapValues(), Sources()));
  } else if (MapSet_ == "VE") {
    Step([&] { browser_.navigate("about:blank"); });
    WritePage(kVEMapByAddressFile, VEMapbyAddressPage(CurrentMapValues(), Sources()));
  } else if (MapSet_ == "OSM") {
    Step([&] { browser_.navigate("about:blank"); });
    WritePage(kMapByAddressPageFile, OsmMapbyAddressPage(CurrentMapValues(), Sources()));
  }
}

// Puts the page on disk before opening it, as both kinds of browser are given the file's path and
// not the text. This is the last step of each map drawing.
void frmExtended::WritePage(const char* file, const std::string& text) {
  const std::filesystem::path path = app_.settings.programFolder() / file;
  Step([&] {
    std::string error;
    if (!ReplaceProgramFile(path, text, &error))
      Log("Page not written -> ", std::string(file) + ": " + error);
  });
  Step([&] {
    if (ShowinDefaultBrowser_)
      app_.platform.shell.open(path.string());
    else
      browser_.navigate(path.string());
  });
}

// Gives the embedded browser an empty page when the window loads, even when maps and pictures go
// to the default browser.
void frmExtended::ClearBrowserWindow() {
  const std::filesystem::path path = app_.settings.programFolder() / kClearPageFile;
  // Without the empty page the browser is left as it is.
  if (ReplaceProgramFile(path, ClearPage())) browser_.navigate(path.string());
}

// Blanks the browser and writes the biography's page file but does not open it; GetBio does that
// when the Bio button is clicked.
void frmExtended::DisplayBioText(const std::string& biotext) {
  Step([&] { browser_.navigate("about:blank"); });
  Step([&] {
    std::string error;
    if (!ReplaceProgramFile(app_.settings.programFolder() / kBioPageFile, BioPage(biotext), &error))
      Log("Page not written -> ", std::string(kBioPageFile) + ": " + error);
  });
}

// Opens the page file left by DisplayBioText, so it depends on that call having been made. Making
// the embedded browser visible is up to the caller.
void frmExtended::GetBio() {
  const std::string path = (app_.settings.programFolder() / kBioPageFile).string();
  if (ShowinDefaultBrowser_)
    app_.platform.shell.open(path);
  else
    browser_.navigate(path);
}

// ---- Events ----

void frmExtended::OnControl(ExtendedControl c, ControlEvent e) {
  if (e != ControlEvent::Click) return;
  switch (c) {
    case C::cmdPicture0:
      cmdPicture_Click(0);
      break;
    case C::cmdPicture1:
      cmdPicture_Click(1);
      break;
    case C::cmdPicture2:
      cmdPicture_Click(2);
      break;
    case C::cmdPicture3:
      cmdPicture_Click(3);
      break;
    case C::cmdCopyToClipboard:
      cmdCopyToClipboard_Click();
      break;
    case C::cmdCloseBottom:
      cmdCloseBottom_Click();
      break;
    case C::cmdEmail:
      cmdEmail_Click();
      break;
    case C::cmdWebPage:
      cmdWebPage_Click();
      break;
    case C::OptFindMapBy0:
      OptFindMapBy_MouseUp(0);
      break;
    case C::OptFindMapBy1:
      OptFindMapBy_MouseUp(1);
      break;
    case C::mnuSetonTop:
      mnuSetonTop_Click();
      break;
    case C::mnuOpeninBrowser:
      mnuOpeninBrowser_Click();
      break;
    case C::mnuSetbackgroundColor:
      mnuSetbackgroundColor_Click();
      break;
    case C::mnuSetLabelColor:
      mnuSetLabelColor_Click();
      break;
    case C::mnusetlabelTextColor:
      mnusetlabelTextColor_Click();
      break;
    case C::mnuSetInfoColor:
      mnuSetInfoColor_Click();
      break;
    case C::mnuSetInfoTextColor:
      mnuSetInfoTextColor_Click();
      break;
    case C::mnuFindMapBy0:
      mnuFindMapBy_Click(0);
      break;
    case C::mnuFindMapBy1:
      mnuFindMapBy_Click(1);
      break;
    case C::mnuMapSettoUse0:
      mnuMapSettoUse_Click(0);
      break;
    case C::mnuMapSettoUse1:
      mnuMapSettoUse_Click(1);
      break;
    case C::mnuMapSettoUse2:
      mnuMapSettoUse_Click(2);
      break;
    default:
      break;
  }
}

void frmExtended::Form_SysCommand(std::uintptr_t command) {
  // The system uses the low four bits of the command for itself, so they are masked off before the
  // comparison: 0xF063 still counts as SC_CLOSE, which is 0xF060. Other system commands have no
  // effect here.
  if ((command & 0xFFF0) == SC_CLOSE) Unload();
}

}  // namespace callvane
