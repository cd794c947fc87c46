// The extended information window on the headless view: the fill from a reply, the label,
// the buttons, the map decision and pages, the settings file and the menus.
#include "extended/ExtendedWindow.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/IniFile.h"
#include "platform/headless/HeadlessExtendedView.h"
#include "platform/headless/HeadlessFormView.h"
#include "support/NativeXmlParser.h"
#include "support/TempDir.h"
#include "support/TestPlatform.h"

namespace callvane::test {
namespace {

using C = ExtendedControl;
using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kBase = "https://xml.example.test";
// The key holds characters that need care twice: the ampersand must be escaped inside the XML
// reply, and all three of & ; = must be percent-encoded when the key goes into the biography
// address.
constexpr const char* kKey = "k3y&;=x";

// A whole station as the service describes it.
Fields FullStation() {
  // The values are distinct where a mix-up could hide, so a field shown in the wrong box fails the
  // test. Other tests derive their replies from this list by removing or replacing entries.
  return {{"call", "ZZ9ZZZ"},
          {"fname", "JOHN Q"},
          {"name", "DOE"},
          {"addr1", "1 MAIN ST"},
          {"addr2", "ANYTOWN"},
          {"state", "CT"},
          {"zip", "06000"},
          {"country", "USA"},
          {"lat", "41.700"},
          {"lon", "-72.700"},
          {"efdate", "2001-02-03"},
          {"expdate", "2031-02-03"},
          {"class", "E"},
          {"u_views", "1234"},
          {"codes", "HVIE"},
          {"AreaCode", "860"},
          {"TimeZone", "Eastern"},
          {"GMTOffset", "-5"},
          {"DST", "Y"},
          {"qslmgr", "DIRECT"},
          {"url", "http://example.test/zz9zzz"},
          {"email", "jq@example.test"},
          {"iota", "NA-001"},
          {"moddate", "2024-05-06 07:08:09"},
          {"lotw", "1"},
          {"eqsl", "1"},
          {"mqsl", "1"},
          {"image", "https://img.example.test/zz9zzz.jpg"},
          {"bio", "57"}};
}

// The list is taken by value, so the caller's copy stays whole. Names are compared exactly,
// including case, and a name that is not in the list is ignored.
Fields Without(Fields fields, const std::vector<const char*>& names) {
  for (const char* n : names) std::erase_if(fields, [&](const auto& f) { return f.first == n; });
  return fields;
}

// Only & and < have to be escaped in element text; > may stand as it is. For example "a<b&c"
// becomes "a&lt;b&amp;c".
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : std::string(1, c);
  return out;
}

// Builds a reply with one Callsign and one Session element. Fields appear in list order, values
// and key are escaped, but field names are written raw and must therefore be valid element names.
// An absent field has no element at all, which differs from an empty one.
std::string Reply(const Fields& fields, const std::string& key = kKey) {
  std::string x =
      "<?xml version=\"1.0\" ?>\n<QRZDatabase version=\"1.34\" "
      "xmlns=\"http://xmldata.qrz.com\">\n<Callsign>\n";
  for (const auto& [name, value] : fields) x += "<" + name + ">" + Escape(value) + "</" + name + ">\n";
  x += "</Callsign>\n<Session>\n<Key>" + Escape(key) + "</Key>\n</Session>\n</QRZDatabase>\n";
  return x;
}

constexpr const char* kBio = "<p>John likes <b>CW</b>.</p>";

// Each test gets its own folder, fakes and window. Tests prepare the settings file if they need
// one, open the window with a reply, act through the headless view, and then check the view, the
// files in the folder and what the fakes recorded.
class ExtendedWindowTest : public testing::Test {
 protected:
  ExtendedWindowTest() {
    app.config.XMLBase = kBase;
    // The biography request takes its call from this label of the main window, which is why BioUrl
    // ends in ZZ9ZZZ.
    main_view.setText(MainControl::lblLookupCallsign, "ZZ9ZZZ");
    inet.responder = [this](const std::string& url) {
      FetchResult r;
      // Only the exact expected address gets a biography. A wrongly encoded key or another call
      // receives an empty body, which the window treats as no biography.
      if (url == BioUrl()) r.body = kBio;
      return r;
    };
    window.Attach();
  }

  // The key k3y&;=x appears encoded as k3y%26%3B%3Dx. The semicolon and equals sign that follow it
  // are separators of the request and stay plain, so the key cannot be confused with them.
  static std::string BioUrl() { return std::string(kBase) + "/xml/current/?s=k3y%26%3B%3Dx;html=ZZ9ZZZ"; }

  // Opens the window as the main window's menu does, then shows a reply.
  void Open(const std::string& reply = "") {
    // The reply has to be stored before the window is shown, because loading the window fills the
    // fields from it.
    app.state.LastXmlReply = reply;
    Subsystems::Call(app.subsystems.ShowExtendedWindow);
  }
  std::string Page(const char* file) const { return ReadFile(dir / file); }
  // Reads the file on disk and not the window's memory, so a test that uses it proves the value
  // was really written.
  std::string Ini(const std::string& key) const {
    return ReadIniFile(dir / "CallvaneExtended.ini", "Settings", key);
  }
  // Call this before Open: settings are read during load, and an existing file is taken as it is,
  // without defaults being added. Binary mode keeps the CRLF endings unchanged on every platform.
  void WriteIni(const std::string& content) {
    std::ofstream out(dir / "CallvaneExtended.ini", std::ios::binary);
    out << content;
  }

  // Members are built from top to bottom and destroyed in reverse. The folder and fakes must come
  // before the application that is given them, and the window stays last so that it goes first,
  // while the objects passed to it still exist.
  TempDir dir;
  TestPlatform tp;
  NativeXmlParser parser;
  Platform platform{tp.loop,    tp.clock,    tp.dialogs, tp.shell, tp.protector, tp.registry,
                    tp.windows, tp.instance, parser,     tp.inet,  tp.browser};
  HeadlessFormView<MainControl> main_view;
  Application app{platform, dir.path(), main_view};
  HeadlessExtendedView view;
  FakeWebBrowser browser{tp.loop};
  // The platform is given tp.inet and the window this object, so fetched lists the requests made
  // through the window's own transfer.
  FakeInternetTransfer inet;
  frmExtended window{app, view, browser, inet};
};

TEST_F(ExtendedWindowTest, FullReplyFillsEveryField) {
  Open(Reply(FullStation()));
  EXPECT_TRUE(app.state.ExtendedWindowOpen);
  EXPECT_TRUE(view.windowVisible());
  EXPECT_EQ(view.caption(), "Callvane Extended Information");
  const std::pair<C, const char*> shown[] = {
      {C::lblCallsign, "ZZ9ZZZ"},
      {C::txtEffDate, "2001-02-03"},
      {C::txtExpDate, "2031-02-03"},
      {C::txtClass, "E"},
      {C::txtLookups, "1234"},
      {C::txtLat, "41.700"},
      {C::txtLong, "-72.700"},
      {C::txtCodes, "HVIE"},
      {C::txtAreaCode, "860"},
      {C::txtTimeZone, "Eastern"},
      {C::txtGMTOffset, "-5"},
      {C::txtDST, "Y"},
      {C::txtQSLManager, "DIRECT"},
      {C::txtURL, "http://example.test/zz9zzz"},
      {C::txtEmail, "jq@example.test"},
      {C::txtIOTA, "NA-001"},
      {C::lblQSL, "LOTW eQSL Paper QSL"},
      {C::lblLastUpdate, "Last Update: 2024-05-06 07:08:09"},
      {C::lblname3, "Lookup's:"},
      {C::lblQslS, "Qsl's Via :"},
  };
  // The enumeration has no text form, so a failure prints the control's number to identify the
  // row.
  for (auto [control, text] : shown) EXPECT_EQ(view.text(control), text) << static_cast<int>(control);
  EXPECT_EQ(view.toolTip(C::cmdEmail), "Send Email to :ZZ9ZZZ");
  for (C c : {C::cmdEmail, C::cmdPicture0, C::cmdPicture1, C::cmdPicture2, C::cmdPicture3})
    EXPECT_TRUE(view.isVisible(c)) << static_cast<int>(c);
  // The picture's address is only remembered during the fill; it is shown when its button is
  // clicked.
  EXPECT_EQ(window.ImageUrl(), "https://img.example.test/zz9zzz.jpg");
  // The biography: asked for with the reply's key and the looked-up call, encoded.
  ASSERT_EQ(inet.fetched, std::vector<std::string>{BioUrl()});
  EXPECT_TRUE(window.BioAvailable());
  EXPECT_NE(Page("BioPage.html").find("<body>\r" + std::string(kBio) + "</body>\r</html>\r\r\n"),
            std::string::npos);
  // Filling the fields does not open the lower part of the window, even though a biography is
  // ready to be shown.
  EXPECT_EQ(view.windowGeometry().height, frmExtended::kCompactHeight);
  EXPECT_EQ(view.clientWidth(), frmExtended::kClientWidth);
}

// One group of reply fields to leave out, and the check to run on the window after it was filled
// without them. The check also receives the window and the transfer, since some effects are not
// visible in the controls.
struct MissingCase {
  const char* name;
  std::vector<const char*> removed;
  std::function<void(const HeadlessExtendedView&, const frmExtended&, const FakeInternetTransfer&)> check;
};

class MissingGroup : public ExtendedWindowTest, public testing::WithParamInterface<MissingCase> {};

TEST_P(MissingGroup, LeavesItsFieldsEmptyAndFillsTheRest) {
  // A first record sets everything; the second lacks one group.
  Open(Reply(FullStation()));
  // A text the window would not write itself. If it is still there after the second fill, the
  // tooltip was left alone, which the Contact case checks.
  view.setToolTip(C::cmdEmail, "before");
  // Forgets the request of the first fill, so that the Biography case sees only what the second
  // one asked for.
  inet.fetched.clear();
  // The open window is filled again, not reloaded, so values of the first record can remain. That
  // is what tells an emptied field from one that was merely never set.
  window.SetExtendedText(Reply(Without(FullStation(), GetParam().removed)));
  GetParam().check(view, window, inet);
  // Whatever is missing, the other groups are there.
  EXPECT_EQ(view.text(C::lblCallsign), "ZZ9ZZZ");
  // Recognises the Licence case by its five names and its first entry. Changing that list means
  // changing this test too; otherwise an empty class is reported as a failure.
  const bool licence_missing =
      GetParam().removed.size() == 5 && std::string(GetParam().removed[0]) == "efdate";
  EXPECT_EQ(view.text(C::txtClass), licence_missing ? "" : "E");
}

// Case names become part of the test names, so they must be unique and consist of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Fill, MissingGroup,
    testing::Values(MissingCase{"Address",
                                {"fname", "name", "addr1", "addr2", "state", "zip", "country"},
                                [](const auto& view, const auto&, const auto&) {
                                  EXPECT_TRUE(view.isVisible(C::cmdPicture1));  // lat/long still give a map
                                  // The map itself is still on offer, but the choice to find it by
                                  // address is disabled because there is no street line.
                                  EXPECT_FALSE(view.isEnabled(C::OptFindMapBy1));
                                }},
                    MissingCase{"Coordinates",
                                {"lat", "lon"},
                                [](const auto& view, const auto&, const auto&) {
                                  EXPECT_EQ(view.text(C::txtLat), "");
                                  EXPECT_EQ(view.text(C::txtLong), "");
                                  // The reverse of the Address case: without a latitude only the
                                  // search by address remains enabled.
                                  EXPECT_FALSE(view.isEnabled(C::OptFindMapBy0));
                                  EXPECT_TRUE(view.isEnabled(C::OptFindMapBy1));
                                }},
                    MissingCase{"Licence",
                                {"efdate", "expdate", "class", "u_views", "codes"},
                                [](const auto& view, const auto&, const auto&) {
                                  EXPECT_EQ(view.text(C::txtEffDate), "");
                                  EXPECT_EQ(view.text(C::txtCodes), "");
                                  EXPECT_EQ(view.text(C::txtLat), "41.700");
                                }},
                    MissingCase{"TimeZone",
                                {"AreaCode", "TimeZone", "GMTOffset", "DST"},
                                [](const auto& view, const auto&, const auto&) {
                                  EXPECT_EQ(view.text(C::txtTimeZone), "");
                                  EXPECT_EQ(view.text(C::txtDST), "");
                                }},
                    MissingCase{"Contact",
                                {"email", "url", "qslmgr", "iota"},
                                [](const auto& view, const auto&, const auto&) {
                                  EXPECT_EQ(view.text(C::txtEmail), "");
                                  EXPECT_EQ(view.text(C::txtIOTA), "");
                                  // Without an e-mail address the tooltip is not rewritten,
                                  // although the text box is emptied.
                                  EXPECT_EQ(view.toolTip(C::cmdEmail), "before");
                                }},
                    MissingCase{"QslWays",
                                {"lotw", "eqsl", "mqsl"},
                                [](const auto& view, const auto&, const auto&) {
                                  // A station record with none of the three ways gives this word;
                                  // the text of the first record does not survive.
                                  EXPECT_EQ(view.text(C::lblQSL), "Unknown");
                                }},
                    MissingCase{"ModDate",
                                {"moddate"},
                                [](const auto& view, const auto&, const auto&) {
                                  // This label is written only when the reply brings a date,
                                  // unlike the text boxes, which are emptied for each new record.
                                  EXPECT_EQ(view.text(C::lblLastUpdate), "Last Update: 2024-05-06 07:08:09");
                                }},
                    MissingCase{"Picture",
                                {"image"},
                                [](const auto& view, const auto& window, const auto&) {
                                  EXPECT_FALSE(view.isVisible(C::cmdPicture2));
                                  // The address remembered from the first record must be dropped
                                  // as well, not just the button hidden.
                                  EXPECT_FALSE(window.HasImage());
                                }},
                    MissingCase{"Biography",
                                {"bio"},
                                [](const auto& view, const auto& window, const auto& inet) {
                                  // No new request; the last biography stays offered.
                                  EXPECT_TRUE(inet.fetched.empty());
                                  EXPECT_TRUE(view.isVisible(C::cmdPicture3));
                                  EXPECT_TRUE(window.BioAvailable());
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExtendedWindowTest, QslWaysJoinTheirParts) {
  Open();
  // Only the value "1" counts as yes, so "Y" in the last row adds nothing. The LOTW part carries
  // its own trailing blank as separator, which remains when no other part follows. The rows run on
  // one window, so the last also shows that "Unknown" replaces the earlier text.
  const struct {
    const char *lotw, *eqsl, *mqsl, *shown;
  } cases[] = {{"1", "0", "0", "LOTW "}, {"0", "1", "1", "eQSL Paper QSL"}, {"Y", "0", "", "Unknown"}};
  for (const auto& c : cases) {
    window.SetExtendedText(Reply({{"call", "ZZ1A"}, {"lotw", c.lotw}, {"eqsl", c.eqsl}, {"mqsl", c.mqsl}}));
    EXPECT_EQ(view.text(C::lblQSL), c.shown);
  }
}

TEST_F(ExtendedWindowTest, ReplyThatIsNotXmlEmptiesTheFieldsAndKeepsTheLabels) {
  Open(Reply(FullStation()));
  // The last tag is not closed, so parsing fails as a whole. The callsign that could be read
  // before the break is not used, and the label keeps the earlier station.
  window.SetExtendedText("<Callsign><call>ZZ1</call");
  EXPECT_EQ(view.text(C::txtClass), "");
  EXPECT_EQ(view.text(C::txtEmail), "");
  EXPECT_EQ(view.text(C::lblCallsign), "ZZ9ZZZ");
  // Here the text becomes "Unknown", while a well-formed error reply leaves the earlier ways in
  // place.
  EXPECT_EQ(view.text(C::lblQSL), "Unknown");
  EXPECT_FALSE(view.isVisible(C::cmdPicture1));
}

// The reply parses, but holds an error and no station. The text boxes are emptied, and both the
// callsign and the QSL text of the last station stay.
TEST_F(ExtendedWindowTest, ServiceErrorReplyKeepsTheLabels) {
  Open(Reply(FullStation()));
  window.SetExtendedText(
      "<QRZDatabase><Session><Error>Not found: ZZ0</Error><Key>k</Key></Session></QRZDatabase>");
  EXPECT_EQ(view.text(C::txtIOTA), "");
  EXPECT_EQ(view.text(C::lblCallsign), "ZZ9ZZZ");
  EXPECT_EQ(view.text(C::lblQSL), "LOTW eQSL Paper QSL");
}

TEST_F(ExtendedWindowTest, EmptyLastReplyShowsEmptyFields) {
  Open();
  // With no reply at all the callsign label holds a single blank, not an empty string.
  EXPECT_EQ(view.text(C::lblCallsign), " ");
  EXPECT_EQ(view.text(C::lblQSL), "");
  EXPECT_EQ(view.text(C::lblLastUpdate), "");
  // Without a station record there is nothing to ask a biography for, so opening the window causes
  // no request.
  EXPECT_TRUE(inet.fetched.empty());
  EXPECT_EQ(browser.navigations.back(), (dir / "ClearPage.html").string());
}

TEST_F(ExtendedWindowTest, BiographyThatFailsOrIsEmptyHidesTheBioButton) {
  // Three ways to fail: no answer with an error text, a good status with an empty body, and a body
  // delivered with status 404. The last shows that a body alone is not enough.
  for (FetchResult answer :
       {FetchResult{"", 0, "Timeout"}, FetchResult{"", 200, ""}, FetchResult{"<html>gone</html>", 404, ""}}) {
    // The answer is captured by value, so the responder owns its copy and does not depend on the
    // loop variable.
    inet.responder = [answer](const std::string&) { return answer; };
    Open(Reply(FullStation()));
    EXPECT_FALSE(view.isVisible(C::cmdPicture3));
    EXPECT_FALSE(window.BioAvailable());
    // The handler is called directly because the button is hidden. The last page is still the
    // cleared one afterwards, so the handler must check for a biography itself and not rely on the
    // button's state.
    window.cmdPicture_Click(3);  // does nothing
    EXPECT_EQ(browser.navigations.back(), (dir / "ClearPage.html").string());
    // The next round must load the window afresh; without the unload it would start from the state
    // left by this one.
    window.Unload();
  }
}

TEST_F(ExtendedWindowTest, LabelShowsTheAddressAndCopiesItAsEdited) {
  Open(Reply({{"call", "ZZ1A"}, {"fname", "JOHN"}, {"name", "DOE"}, {"addr1", "1 MAIN"}}));
  view.click(C::cmdPicture0);
  // The line for town, state and postal code keeps its comma and blanks although all three are
  // missing, and the empty country leaves nothing after the last line break.
  EXPECT_EQ(view.text(C::txtAddresslabel), "JOHN DOE\r\n1 MAIN\r\n,  \r\n");
  EXPECT_EQ(view.windowGeometry().height, frmExtended::kLabelHeight);
  // The extra parentheses are needed: braces do not protect commas from the preprocessor, which
  // would split the rectangle into several macro arguments.
  EXPECT_EQ(view.geometry(C::cmdCopyToClipboard), (Rect{4835, 2880, 855, 495}));
  EXPECT_EQ(view.geometry(C::cmdCloseBottom), (Rect{4835, 3455, 855, 375}));
  EXPECT_FALSE(view.isVisible(C::WebBrowser1));
  // The edited text differs from the one built from the reply, so the clipboard check shows that
  // the box is read at the time of the click.
  view.type(C::txtAddresslabel, "JOHN DOE\r\nPO BOX 1");
  view.click(C::cmdCopyToClipboard);
  EXPECT_EQ(tp.dialogs.clipboard, "JOHN DOE\r\nPO BOX 1");
  view.click(C::cmdCloseBottom);
  EXPECT_EQ(view.windowGeometry().height, frmExtended::kCompactHeight);
  EXPECT_FALSE(view.isVisible(C::txtAddresslabel));
  EXPECT_FALSE(view.isVisible(C::cmdCloseBottom));
  // The status bar follows the bottom edge.
  EXPECT_EQ(view.geometry(C::StatusBar).top + 315, view.clientHeight());
}

TEST_F(ExtendedWindowTest, MailAndWebButtonsOpenOnlyWhatTheyShould) {
  Open();
  // The address box is still empty here, so the click must not start a mail program.
  view.click(C::cmdEmail);
  view.type(C::txtURL, "file:///etc/passwd");
  view.click(C::cmdWebPage);
  EXPECT_TRUE(tp.shell.opened.empty());
  // Everything that could add header fields to a mailto link is percent-encoded: the question
  // mark, equals sign, ampersand, blanks and line breaks. The whole text therefore stays one
  // recipient, while the @ is kept.
  view.type(C::txtEmail, "jq@example.test?cc=x@evil.test&body=hi -x\r\n");
  view.click(C::cmdEmail);
  // The scheme is compared without regard to case, and an accepted address is passed on exactly as
  // typed, including its blank.
  view.type(C::txtURL, "HTTPS://Example.test/a b");
  view.click(C::cmdWebPage);
  EXPECT_EQ(tp.shell.opened,
            (std::vector<std::string>{"mailto:jq@example.test%3Fcc%3Dx@evil.test%26body%3Dhi%20-x%0D%0A",
                                      "HTTPS://Example.test/a b"}));
}

// The texts are reply fields and the flags the expected state: whether the map button is visible
// and which of the two search options is enabled.
struct MapCase {
  const char* name;
  const char *lat, *lon, *addr1;
  bool map, by_latlon, by_address;
};

class MapButton : public ExtendedWindowTest, public testing::WithParamInterface<MapCase> {};

TEST_P(MapButton, OfferedByCoordinatesOrAStreetAddress) {
  const MapCase& c = GetParam();
  Fields f{{"call", "ZZ1A"}};
  // An empty text in the table means that the field is left out of the reply, not that it is sent
  // empty.
  if (*c.lat) f.emplace_back("lat", c.lat);
  if (*c.lon) f.emplace_back("lon", c.lon);
  if (*c.addr1) f.emplace_back("addr1", c.addr1);
  Open(Reply(f));
  // The button is visible exactly when at least one of the two options is enabled, as each row of
  // the table shows.
  EXPECT_EQ(view.isVisible(C::cmdPicture1), c.map);
  EXPECT_EQ(view.isEnabled(C::OptFindMapBy0), c.by_latlon);
  EXPECT_EQ(view.isEnabled(C::OptFindMapBy1), c.by_address);
}

// A latitude alone counts as coordinates, a longitude alone does not. A post office box gives no
// address search, whether written "PO BOX", "p.o. box" or "Po Box", but it does not stand in the
// way of a search by coordinates.
INSTANTIATE_TEST_SUITE_P(
    CheckMapButtonstatus, MapButton,
    testing::Values(MapCase{"Neither", "", "", "", false, false, false},
                    MapCase{"CoordinatesOnly", "41.7", "-72.7", "", true, true, false},
                    MapCase{"LatitudeOnly", "41.7", "", "", true, true, false},
                    MapCase{"LongitudeOnlyIsNoCoordinate", "", "-72.7", "", false, false, false},
                    MapCase{"AddressOnly", "", "", "1 MAIN ST", true, false, true},
                    MapCase{"PostOfficeBox", "", "", "PO BOX 12", false, false, false},
                    MapCase{"PostOfficeBoxSmallLetters", "", "", "p.o. box 12", false, false, false},
                    MapCase{"PostOfficeBoxWithCoordinates", "41.7", "-72.7", "Po Box 12", true, true, false},
                    MapCase{"Both", "41.7", "-72.7", "1 MAIN ST", true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExtendedWindowTest, MapInTheWindowDrawsByTheChosenWayOrFallsBack) {
  // Both keys are set because the defaults differ: a new file names OSM, and a missing FindMapBy
  // means search by address.
  WriteIni("[Settings]\r\nMapSet=Google\r\nFindMapBy=0\r\n");
  Open(Reply({{"call", "ZZ1A"}, {"lat", "41.7"}, {"lon", "-72.7"}, {"addr1", "PO BOX 1"}}));
  view.click(C::cmdPicture1);
  EXPECT_EQ(view.text(C::StatusBar), "Map Display by Lat/Long");
  EXPECT_EQ(browser.navigations.back(), (dir / "MapPage.html").string());
  EXPECT_NE(Page("MapPage.html").find("new GLatLng(41.7,-72.7)"), std::string::npos);
  EXPECT_EQ(view.windowGeometry().height, frmExtended::kBrowserHeight);
  EXPECT_EQ(view.geometry(C::WebBrowser1), (Rect{120, 2760, 7215, 4215}));
  // The controls follow the browser, which ends at 2760 + 4215 = 6975: the close button stands 30
  // below that and the frame with the map options 50 below.
  EXPECT_EQ(view.geometry(C::cmdCloseBottom).left, 3300);
  EXPECT_EQ(view.geometry(C::cmdCloseBottom).top, 7005);
  EXPECT_EQ(view.geometry(C::FraFindMap).left, 120);
  EXPECT_EQ(view.geometry(C::FraFindMap).top, 7025);
  EXPECT_TRUE(view.isVisible(C::FraFindMap));

  // By address first: the box rule governs only the button, the page is drawn all the same.
  view.click(C::mnuFindMapBy1);
  view.click(C::cmdPicture1);
  EXPECT_EQ(view.text(C::StatusBar), "Map Display by Address");
  EXPECT_EQ(browser.navigations.back(), (dir / "MapbyAddressPage.html").string());

  // The text boxes as they stand: no coordinates, so the address page.
  view.click(C::mnuFindMapBy0);
  view.type(C::txtLat, "");
  view.type(C::txtLong, "");
  view.click(C::cmdPicture1);
  EXPECT_EQ(view.text(C::StatusBar), "Lat/Long not found! Map Display by Address");
}

TEST_F(ExtendedWindowTest, CoordinatesThatAreNotNumbersDrawNothingButTheMessage) {
  WriteIni("[Settings]\r\nMapSet=Google\r\nFindMapBy=0\r\n");
  // The latitude alone is enough to offer the button, but without a longitude no page can be
  // drawn. Offering the map and drawing it are decided separately.
  Open(Reply({{"call", "ZZ1A"}, {"lat", "41.7"}}));
  // Loading the window has already navigated, so the check counts from here: exactly one
  // navigation may follow the click.
  const std::size_t before = browser.navigations.size();
  view.click(C::cmdPicture1);
  EXPECT_EQ(view.text(C::StatusBar), "Map Display by Lat/Long");
  EXPECT_FALSE(std::filesystem::exists(dir / "MapPage.html"));
  EXPECT_EQ(browser.navigations.size(), before + 1);  // only the blank page
  EXPECT_EQ(browser.navigations.back(), "about:blank");
}

TEST_F(ExtendedWindowTest, UnknownMapSetDrawsNoPageButShowsTheMessage) {
  // The stored name is none of those the window knows.
  WriteIni("[Settings]\r\nMapSet=Bing\r\nFindMapBy=1\r\n");
  Open(Reply({{"call", "ZZ1A"}, {"addr1", "1 MAIN ST"}}));
  // The menu marks its second item for the unknown name, yet the drawing goes by the name itself
  // and writes no page.
  EXPECT_TRUE(view.isChecked(C::mnuMapSettoUse1));
  view.click(C::cmdPicture1);
  EXPECT_EQ(view.text(C::StatusBar), "Map Display by Address");
  EXPECT_FALSE(std::filesystem::exists(dir / "MapbyAddressPage.html"));
  EXPECT_FALSE(std::filesystem::exists(dir / "MapbyAddress.html"));
}

TEST_F(ExtendedWindowTest, OpenStreetMapIsTheNewUsersMapAndOptionsRedraw) {
  // No settings file was written beforehand, so the window creates the default one, and the map
  // set comes from there.
  Open(Reply(
      {{"call", "ZZ1A"}, {"lat", "41.7"}, {"lon", "-72.7"}, {"addr1", "1 MAIN ST"}, {"country", "USA"}}));
  EXPECT_EQ(window.MapSet(), "OSM");
  EXPECT_TRUE(view.isChecked(C::mnuMapSettoUse2));
  EXPECT_FALSE(view.isChecked(C::mnuMapSettoUse0));
  view.click(C::cmdPicture1);  // FindMapBy 1 by default
  const std::string page = Page("MapbyAddressPage.html");
  EXPECT_NE(page.find("src=\"file:///usr/share/javascript/leaflet/leaflet.js\""), std::string::npos);
  EXPECT_NE(page.find("OpenStreetMap</a> contributors"), std::string::npos);
  // The parts are joined with commas, and missing ones keep their place: three empty parts between
  // street and country give four commas in a row.
  EXPECT_NE(page.find("var addstr=\"1 MAIN ST,,,,USA\";"), std::string::npos);
  // Choosing an option draws the map again at once, with no further click on the map button.
  view.click(C::OptFindMapBy0);
  EXPECT_NE(Page("MapPage.html").find("show(41.7, -72.7);"), std::string::npos);
  EXPECT_EQ(browser.navigations.back(), (dir / "MapPage.html").string());
  EXPECT_EQ(view.text(C::StatusBar), "Map Display by Address");  // options draw without a message
}

TEST_F(ExtendedWindowTest, DefaultBrowserGetsThePagesAndThePicture) {
  // With ShowinDefaultBrowser on, pages go to the shell and not to the browser control in the
  // window.
  WriteIni("[Settings]\r\nMapSet=VE\r\nShowinDefaultBrowser=True\r\nFindMapBy=0\r\n");
  Open(Reply(FullStation()));
  view.click(C::cmdPicture1);
  // Only the map options need room here, because the map itself appears elsewhere. The window
  // grows just enough for their frame, and there is no close button.
  EXPECT_EQ(view.windowGeometry().height, frmExtended::kFindMapOnlyHeight);
  EXPECT_EQ(view.geometry(C::FraFindMap).left, 600);
  EXPECT_EQ(view.geometry(C::FraFindMap).top, 2585);
  EXPECT_FALSE(view.isVisible(C::cmdCloseBottom));
  EXPECT_NE(Page("MapPage.html").find("width:100%;height:780px"), std::string::npos);
  // The coordinates are written as the reply gave them; "41.700" is not shortened to 41.7.
  EXPECT_NE(Page("MapPage.html").find("new VELatLong(41.700,-72.700)"), std::string::npos);
  view.click(C::cmdPicture2);
  // The picture has no options to offer, so the window returns to its compact height.
  EXPECT_EQ(view.windowGeometry().height, frmExtended::kCompactHeight);
  view.click(C::cmdPicture3);
  EXPECT_EQ(tp.shell.opened,
            (std::vector<std::string>{(dir / "MapPage.html").string(), "https://img.example.test/zz9zzz.jpg",
                                      (dir / "BioPage.html").string()}));
}

TEST_F(ExtendedWindowTest, PictureAndBioShowInTheWindow) {
  Open(Reply(FullStation()));
  view.click(C::cmdPicture2);
  EXPECT_EQ(browser.navigations.back(), "https://img.example.test/zz9zzz.jpg");
  EXPECT_TRUE(view.isVisible(C::WebBrowser1));
  EXPECT_FALSE(view.isVisible(C::FraFindMap));
  view.click(C::cmdPicture3);
  EXPECT_EQ(browser.navigations.back(), (dir / "BioPage.html").string());
  EXPECT_EQ(view.windowGeometry().height, frmExtended::kBrowserHeight);
  // A picture address that is no web address opens nothing.
  Fields local = Without(FullStation(), {"image"});
  // The old entry was removed first, so the reply holds exactly one image field and the result
  // cannot depend on which of two is read.
  local.emplace_back("image", "file:///etc/passwd");
  window.SetExtendedText(Reply(local));
  // The biography page was shown last, so comparing only the last address could miss a repeated
  // navigation; the count cannot.
  const std::size_t before = browser.navigations.size();
  view.click(C::cmdPicture2);
  EXPECT_EQ(browser.navigations.size(), before);
}

TEST_F(ExtendedWindowTest, SettingsAppliedAtLoad) {
  // Each value exercises one rule: LabelColor is not a number, InfoColor is missing, FindMapBy is
  // out of range, and Left has leading blanks and trailing letters.
  WriteIni(
      "[Settings]\r\nBackgroundColor=255\r\nLabelColor=Green\r\nLabelTextColor=65280\r\nInfoTextColor=7\r\n"
      "MapSet=VE\r\nFindMapBy=7\r\nTop=300\r\nLeft=  "
      "450twips\r\nWindowState=0\r\nExtendedSetonTop=False\r\n");
  Open();
  EXPECT_EQ(view.backColor(C::Form), 255u);
  EXPECT_EQ(view.backColor(C::OptFindMapBy1), 255u);
  EXPECT_EQ(view.backColor(C::lblname14), 12632256u);  // not a colour: the read default
  EXPECT_EQ(view.foreColor(C::lblname0), 65280u);
  // The date label takes the label text colour at load, not the 7 given for the information text.
  EXPECT_EQ(view.foreColor(C::lblLastUpdate), 65280u);
  EXPECT_EQ(view.backColor(C::txtURL), 16777215u);  // no InfoColor: white
  EXPECT_EQ(view.foreColor(C::txtAreaCode), 7u);
  // The callsign label has fixed colours. Neither the information colours nor the label colours
  // from the file reach it.
  EXPECT_EQ(view.backColor(C::lblCallsign), 0xFFFFFFu);
  EXPECT_EQ(view.foreColor(C::lblCallsign), 0xC00000u);
  EXPECT_TRUE(view.isChecked(C::mnuMapSettoUse1));
  // FindMapBy 7: nothing chosen, maps by latitude/longitude, 7 written back.
  EXPECT_EQ(window.FindMapBy(), 0);
  EXPECT_FALSE(view.isChecked(C::mnuFindMapBy0) || view.isChecked(C::mnuFindMapBy1));
  EXPECT_EQ(Ini("FindMapBy"), "7");
  EXPECT_EQ(view.windowGeometry().top, 300);
  // Only the leading number of "450twips" is used, with the blanks before it skipped.
  EXPECT_EQ(view.windowGeometry().left, 450);
  EXPECT_FALSE(view.topMost());
  EXPECT_FALSE(view.isChecked(C::mnuSetonTop));
}

TEST_F(ExtendedWindowTest, FirstLoadUsesTheDefaultFile) {
  Open();
  EXPECT_TRUE(std::filesystem::exists(dir / "CallvaneExtended.ini"));
  EXPECT_EQ(view.backColor(C::Form), 12632256u);
  // The colour comes from the file just created. It differs from the white used when an existing
  // file has no InfoColor key.
  EXPECT_EQ(view.backColor(C::txtEmail), 10485760u);
  EXPECT_EQ(view.windowGeometry().top, 5);
  EXPECT_EQ(view.windowGeometry().left, 5);
  // ExtendedSetonTop is not in the default file, and its absence means that the window stays on
  // top.
  EXPECT_TRUE(view.topMost());
  // The window is measured in twips, but the topmost call works in pixels, at 15 twips to the
  // pixel.
  EXPECT_EQ(view.lastTopMostPixels().width, view.windowGeometry().width / 15);
  // The search choice is shown twice, as an option in the frame and as a menu item, and both must
  // agree.
  EXPECT_TRUE(view.isChecked(C::OptFindMapBy1));
  EXPECT_TRUE(view.isChecked(C::mnuFindMapBy1));
}

TEST_F(ExtendedWindowTest, MenusWriteTheirKeys) {
  Open();
  // The keys are read back after each click, so every choice has to be saved at once and not only
  // when the window closes.
  view.click(C::mnuMapSettoUse2);
  EXPECT_EQ(Ini("MapSet"), "OSM");
  view.click(C::mnuMapSettoUse0);
  EXPECT_EQ(Ini("MapSet"), "Google");
  view.click(C::mnuMapSettoUse0);  // the checked Google item switches to Virtual Earth
  EXPECT_EQ(Ini("MapSet"), "VE");
  EXPECT_TRUE(view.isChecked(C::mnuMapSettoUse1));
  view.click(C::mnuMapSettoUse1);  // and back
  EXPECT_EQ(Ini("MapSet"), "Google");
  EXPECT_TRUE(view.isChecked(C::mnuMapSettoUse0));

  view.click(C::mnuOpeninBrowser);
  EXPECT_EQ(Ini("ShowinDefaultBrowser"), "True");
  EXPECT_TRUE(window.ShowinDefaultBrowser());
  view.click(C::mnuFindMapBy0);
  EXPECT_EQ(Ini("FindMapBy"), "0");
  // Choosing the way in the menu also moves the option in the frame.
  EXPECT_TRUE(view.isChecked(C::OptFindMapBy0));

  view.click(C::mnuSetonTop);
  EXPECT_EQ(Ini("ExtendedSetonTop"), "False");
  EXPECT_FALSE(view.topMost());
  // The value was just set to False; a toggle carried out while minimized would turn it to True
  // and fail the checks below.
  view.setWindowState(WindowState::Minimized);
  view.click(C::mnuSetonTop);  // minimized: nothing, not even the check mark
  EXPECT_EQ(Ini("ExtendedSetonTop"), "False");
  EXPECT_FALSE(view.isChecked(C::mnuSetonTop));
}

// Describes one colour menu item: the key it writes, whether it sets the background or the text
// colour, and a sample of the controls it must paint. The reference is the control checked again
// after the dialog was cancelled.
struct ColorCase {
  const char* name;
  C menu;
  const char* key;
  C reference;
  bool background;
  std::vector<C> painted;
};

class ColorMenu : public ExtendedWindowTest, public testing::WithParamInterface<ColorCase> {};

TEST_P(ColorMenu, AppliesTheChosenColourAndWritesItsKey) {
  const ColorCase& c = GetParam();
  Open();
  tp.dialogs.color_answer = 0x123456;
  view.click(c.menu);
  // Colours are stored in decimal, so 0x123456 must be found as 1193046.
  EXPECT_EQ(Ini(c.key), std::to_string(0x123456));
  for (C painted : c.painted)
    EXPECT_EQ(c.background ? view.backColor(painted) : view.foreColor(painted), 0x123456u)
        << static_cast<int>(painted);
  // Cancelled: the same colour again, written again.
  tp.dialogs.color_answer.reset();
  // Without the file, the key read below can only come from the second click, which also shows
  // that writing creates the file again.
  std::filesystem::remove(dir / "CallvaneExtended.ini");
  view.click(c.menu);
  EXPECT_EQ(Ini(c.key), std::to_string(0x123456));
  EXPECT_EQ(c.background ? view.backColor(c.reference) : view.foreColor(c.reference), 0x123456u);
}

// The date label occurs in three lists. Its background follows the window's colour, and its text
// is painted by both text colour menus, so the one used last decides.
INSTANTIATE_TEST_SUITE_P(
    Colours, ColorMenu,
    testing::Values(
        ColorCase{"Background",
                  C::mnuSetbackgroundColor,
                  "BackgroundColor",
                  C::Form,
                  true,
                  {C::Form, C::lblLastUpdate, C::FraFindMap, C::OptFindMapBy0, C::OptFindMapBy1}},
        ColorCase{"Label", C::mnuSetLabelColor, "LabelColor", C::lblname0, true, {C::lblname0, C::lblname14}},
        ColorCase{"LabelText",
                  C::mnusetlabelTextColor,
                  "LabelTextColor",
                  C::lblname0,
                  false,
                  {C::lblname0, C::lblname7, C::lblLastUpdate}},
        ColorCase{"Info", C::mnuSetInfoColor, "InfoColor", C::txtAreaCode, true, {C::txtAreaCode, C::txtURL}},
        ColorCase{"InfoText",
                  C::mnuSetInfoTextColor,
                  "InfoTextColor",
                  C::txtAreaCode,
                  false,
                  {C::txtLookups, C::txtEmail, C::lblLastUpdate}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExtendedWindowTest, UnloadSavesThePlaceAndClosesWithTheMainWindow) {
  Open();
  // The current rectangle is changed and set back, so width and height stay as the window chose
  // them.
  Rect r = view.windowGeometry();
  r.top = 1500;
  r.left = 2250;
  view.setWindowGeometry(r);
  // Closing goes through the hook in the application's subsystems, and the place has to be saved
  // on this path too.
  Subsystems::Call(app.subsystems.CloseExtended);
  EXPECT_FALSE(app.state.ExtendedWindowOpen);
  EXPECT_FALSE(view.windowVisible());
  EXPECT_EQ(Ini("Top"), "1500");
  EXPECT_EQ(Ini("Left"), "2250");
  EXPECT_EQ(Ini("WindowState"), "0");
  // Loaded again, it stands where it was.
  Open();
  EXPECT_EQ(view.windowGeometry().top, 1500);
  // The second close uses the system command instead of the hook. Both ways must reset the open
  // flag.
  view.sysCommand(0xF060);  // the frame's close
  EXPECT_FALSE(app.state.ExtendedWindowOpen);
}

}  // namespace
}  // namespace callvane::test
