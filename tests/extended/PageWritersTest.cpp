// The generated pages, byte for byte, with values from the reply that try to break out of
// their strings, their scripts and their lines.
#include "extended/PageWriters.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/TempDir.h"

namespace callvane::test {
namespace {

// The comparison is byte for byte, so the files under PAGES_DIR must keep their exact line ends;
// an editor or checkout that turns CR LF into LF breaks the tests that read them.
std::string Fixture(const std::string& name) {
  return ReadFile(std::filesystem::path(PAGES_DIR) / name);
}

// Each text field but the country carries characters that could end something in the page: quotes
// a string, the script tag a script, CR LF a line. The coordinates stay plain decimals, because
// the writers that use them give no page for anything else.
MapValues Hostile() {
  MapValues v;
  v.addr1 = "1 \"Main\" St</script>";
  v.addr2 = "Apt 'B'\r\nX";
  v.state = "C\\T";
  v.zip = "0<6>&";
  v.country = "USA";
  v.lat = "41.7";
  v.lon = "-72.7";
  v.callsign = "ZZ9<b>\"x'</script>";
  return v;
}

// Both Google keys are 86 characters long, 8 + 78 and 6 + 80, but differ in prefix and fill, so a
// writer that picks the wrong one produces different bytes.
MapSources Sources() {
  MapSources s;
  s.google_base = "https://maps.example.test";
  s.google_key_address = "KEYADDR_" + std::string(78, 'a');
  s.google_key_latlon = "KEYLL-" + std::string(80, 'b');
  s.ve_base = "https://ve.example.test";
  s.leaflet_base = "file:///usr/share/javascript/leaflet";
  s.osm_tile_base = "https://tile.example.test";
  s.nominatim_base = "https://geocode.example.test";
  return s;
}

struct PageCase {
  const char* name;
  const char* fixture;
  std::function<std::string(const MapValues&)> write;
};

class PageBytes : public testing::TestWithParam<PageCase> {};

TEST_P(PageBytes, MatchFixtureWithHostileValuesEscaped) {
  const PageCase& c = GetParam();
  const std::string page = c.write(Hostile());
  EXPECT_EQ(page, Fixture(c.fixture));
  // One CR LF only, at the very end: no value added a line of its own.
  EXPECT_EQ(page.find("\r\n"), page.size() - 2);
  // The first LF must also be the last byte, so a lone LF from addr2 fails here even if its CR was
  // dropped. The page's own lines therefore have to break with CR alone.
  EXPECT_EQ(page.find("\n"), page.size() - 1);
}

// value_or turns a refused page into the text "none", which fails as a plain mismatch instead of
// reading an empty optional.
INSTANTIATE_TEST_SUITE_P(
    Writers, PageBytes,
    testing::Values(
        PageCase{"GoogleByAddress", "MapbyAddressPage.html",
                 [](const MapValues& v) { return GMapbyAddressPage(v, Sources()); }},
        PageCase{"GoogleByLatLon", "MapPage-google.html",
                 [](const MapValues& v) { return GMapbyLatLonPage(v, Sources()).value_or("none"); }},
        PageCase{"VirtualEarthByAddress", "MapbyAddress.html",
                 [](const MapValues& v) { return VEMapbyAddressPage(v, Sources()); }},
        PageCase{"VirtualEarthByLatLon", "MapPage-ve.html",
                 [](const MapValues& v) { return VEMapbyLatLonPage(v, Sources()).value_or("none"); }},
        PageCase{"OsmByAddress", "MapbyAddressPage-osm.html",
                 [](const MapValues& v) { return OsmMapbyAddressPage(v, Sources()); }},
        PageCase{"OsmByLatLon", "MapPage-osm.html",
                 [](const MapValues& v) { return OsmMapbyLatLonPage(v, Sources()).value_or("none"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PageWriters, BiographyIsWrittenAsReceivedAndEmptyPageHasNoLineBreaks) {
  EXPECT_EQ(BioPage("<p onclick=\"x()\">Bio & <b>more</b></p>\r\n<script>alert(1)</script>"),
            Fixture("BioPage.html"));
  EXPECT_EQ(ClearPage(), Fixture("ClearPage.html"));
}

TEST(PageWriters, DefaultBrowserGetsTheFullWidthLine) {
  MapValues v = Hostile();
  v.default_browser = true;
  // The CR on both sides makes each expected text a whole line. Dereferencing the latitude and
  // longitude results relies on Hostile() holding valid coordinates.
  const std::pair<std::string, std::string> cases[] = {
      {GMapbyAddressPage(v, Sources()),
       "\r<div id=\"map_canvas\" style=\"width:100%;height:780px\"></div>\r"},
      {*GMapbyLatLonPage(v, Sources()), "\r<div id=\"map\" style=\"width:100%;height:780px\"></div>\r"},
      {VEMapbyAddressPage(v, Sources()),
       "\r<div style=\"position:relative;width:100%;height:780px;\" id=\"mapDiv\" />\r"},
      {*VEMapbyLatLonPage(v, Sources()), "\r<div id='myMap' style=\"width:100%;height:780px\"></div>\r"},
      {*OsmMapbyLatLonPage(v, Sources()), "\r<div id=\"map\" style=\"width:100%;height:780px\"></div>\r"},
      {OsmMapbyAddressPage(v, Sources()), "\r<div id=\"map\" style=\"width:100%;height:780px\"></div>\r"},
  };
  for (const auto& [page, line] : cases) {
    EXPECT_NE(page.find(line), std::string::npos) << page;
    EXPECT_EQ(page.find("455px"), std::string::npos);
  }
}

TEST(PageWriters, CoordinatesThatAreNotNumbersGiveNoPage) {
  for (const char* bad : {"", "-", ".", "41.7.1", "41,7", "1e5", "+41", "41.7);alert(1", " 41.7", "4 1"}) {
    // Each bad text is tried once as latitude and once as longitude beside a good partner, so a
    // writer that checks only one of them fails. The first pair spells out its type because the
    // second, a bare braced list, takes its type from it.
    for (auto [lat, lon] : {std::pair<std::string, std::string>{bad, "-72.7"}, {"41.7", bad}}) {
      MapValues v = Hostile();
      v.lat = lat;
      v.lon = lon;
      EXPECT_FALSE(GMapbyLatLonPage(v, Sources())) << bad;
      EXPECT_FALSE(VEMapbyLatLonPage(v, Sources())) << bad;
      EXPECT_FALSE(OsmMapbyLatLonPage(v, Sources())) << bad;
    }
  }
  // Only the form of the number counts, not its range: a digit on one side of the point is enough,
  // while "." alone was refused above.
  for (const char* good : {"0", "-0.5", "41.", ".5", "-72.700", "180"})
    EXPECT_TRUE(IsDecimalNumber(good)) << good;
}

TEST(PageWriters, ScriptStringEscapes) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A slash is escaped only after "<": that hides the closing tag from the HTML parser, while the
  // script still reads "\/" as "/". The bytes E2 80 A8 and E2 80 A9 are U+2028 and U+2029, which
  // older JavaScript treats as line ends inside a string; other UTF-8 passes unchanged.
  const Case cases[] = {
      {"plain", "plain"},
      {"a\"b'c\\d", "a\\\"b\\'c\\\\d"},
      {"x</script>y", "x<\\/script>y"},
      {"x</SCRIPT", "x<\\/SCRIPT"},
      {"line\r\nnext", "line\\r\\nnext"},
      {"tab\there\x01", "tab\\x09here\\x01"},
      {"sep\xE2\x80\xA8par\xE2\x80\xA9", "sep\\u2028par\\u2029"},
      {"caf\xC3\xA9 / ok", "caf\xC3\xA9 / ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(JsStringContent(c.in), c.out) << c.in;
  // Quotes stay as they are in element text but must be escaped in an attribute, where they could
  // end the value.
  EXPECT_EQ(HtmlText("<a href=\"x\">&</a>"), "&lt;a href=\"x\"&gt;&amp;&lt;/a&gt;");
  EXPECT_EQ(HtmlAttribute("\"x'<&"), "&quot;x&#39;&lt;&amp;");
}

}  // namespace
}  // namespace callvane::test
