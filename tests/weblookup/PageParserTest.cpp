/*
 * Feeds station pages to three page parsers and compares the bar-separated record each one leaves
 * in the shared program state. Two parsers read one form of the page and must agree, while the
 * third reads the other form and keeps the page's upper and lower case. Exact records are checked
 * for well-formed pages; damaged, huge and random pages only have to give some valid record. The
 * text helpers for splitting, cutting and changing case have tables of their own.
 */
#include "weblookup/PageParser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "app/DebugLog.h"
#include "app/ProgramState.h"
#include "link/ResultRecord.h"
#include "support/Fakes.h"
#include "support/TempDir.h"
#include "support/VirtualEventLoop.h"
#include "weblookup/StationPages.h"

namespace callvane::test {
namespace {

using Parser = void (*)(const std::string&, PageParserContext&);

// Bars separate fields, so a full record of 22 fields has 21 bars and an empty string counts as
// one field.
std::size_t FieldCount(const std::string& record) {
  std::size_t n = 1;
  for (char c : record) n += c == '|';
  return n;
}

// A special record, or the 22 fields.
bool IsRecord(const std::string& r) {
  // The prefix test comes first, so back() is never called on an empty string.
  if (r.rfind("See ", 0) == 0 && r.back() == '|') return true;
  // The suffix is 30 characters long, and the strict comparison demands at least one character of
  // call sign before it.
  if (r.size() > 30 && r.compare(r.size() - 30, 30, " not found in lookup database|") == 0) return true;
  return FieldCount(r) == 22;
}

class PageParserTest : public ::testing::Test {
 protected:
  // The context refers to the members of `state`, so the result is read from there after the
  // parser returns. Several tests call this repeatedly on one fixture and compare complete
  // records, so a parser has to replace the previous record and not add to it.
  std::string Parse(Parser parser, const std::string& page, const std::string& call = "ZZ9ZZZ") {
    state.LookupCall = call;
    PageParserContext ctx{state.LookupRecord, state.LookupCall, site, log,
                          [this](std::string_view v) { record.LogRecordAppend(v); }};
    parser(page, ctx);
    return state.LookupRecord;
  }

  // The order of these members matters: the log needs the folder and the clock, and the record
  // needs the state, log, windows and folder. Destruction runs backwards, so the folder goes last.
  TempDir dir;
  FakeClock clock;
  DebugLog log{dir.path(), clock};
  ProgramState state;
  VirtualEventLoop loop;
  FakeWindowSystem windows{loop};
  ResultRecord record{state, log, windows, dir.path()};
  std::string site = "QRZ.com";
};

// One station page, both forms, and the records they give.
struct PageCase {
  // `form_a` is the record expected from the page built with Build(true), and `form_b` the one
  // from Build(false). `name` becomes part of the test's name.
  const char* name;
  StationPage page;
  const char* form_a;
  const char* form_b;
};

class StationPageTest : public PageParserTest, public ::testing::WithParamInterface<PageCase> {};

// Starts from the default page, so a case states only what differs. The plain function pointer
// accepts lambdas without captures.
StationPage Station(void (*change)(StationPage&)) {
  StationPage p;
  change(p);
  return p;
}

TEST_P(StationPageTest, BothFormsGiveTheirRecords) {
  const PageCase& c = GetParam();
  const std::string a = c.page.Build(true);
  EXPECT_EQ(Parse(ProcessHttp3, a), c.form_a);
  // The two browser-form parsers apply the same rules.
  EXPECT_EQ(Parse(ProcessHttp, a), c.form_a);
  // This parser gets the page's other form and so has a separate expected record.
  EXPECT_EQ(Parse(ProcessHttp2, c.page.Build(false)), c.form_b);
  // These two checks guard the table itself: a bar lost or added while editing an expected record
  // shows up here.
  EXPECT_EQ(FieldCount(c.form_a), 22u);
  EXPECT_EQ(FieldCount(c.form_b), 22u);
}

// Form A is in upper case except for the fixed text `Not Available`. A name splits at its last
// space, so `John Q Public` gives `John Q` and `Public`, and a single word becomes the last name.
// A foreign address line stays whole in the city field, leaving state and ZIP code empty. In form
// B, fields 11 and 15 stay empty when the country isn't USA, which includes the page without a
// station block.
INSTANTIATE_TEST_SUITE_P(
    Pages, StationPageTest,
    ::testing::Values(
        PageCase{"UsaStation", StationPage{},
                 "ZZ9ZZZ|JOHN Q|PUBLIC|1 MAIN "
                 "ST|ANYTOWN|CT|06111|USA|E|KA1ABC|HARTFORD|FN31PR|41.714775|-72.727260|"
                 "Not Available|HTTP://ZZ9ZZZ.EXAMPLE/|DIRECT ONLY||NA-001|Y|N|Y",
                 "ZZ9ZZZ|John Q|Public|1 Main "
                 "St|Anytown|CT|06111|USA|E|KA1ABC|Hartford|FN31pr|41.714775|-72.727260|"
                 "Not Available|http://zz9zzz.example/|Direct only||NA-001|Y|N|Y"},
        PageCase{"ForeignStation", Station([](StationPage& p) {
                   p.call = "G9ZZZ";
                   p.name = "Jane Doe";
                   p.addr1 = "10 High St";
                   p.addr2 = "London SW1A 1AA";
                   p.country = "England";
                 }),
                 "G9ZZZ|JANE|DOE|10 HIGH ST|LONDON SW1A "
                 "1AA|||ENGLAND||KA1ABC|HARTFORD|FN31PR|41.714775|-72.727260|"
                 "Not Available|HTTP://ZZ9ZZZ.EXAMPLE/|DIRECT ONLY||NA-001|Y|N|Y",
                 "G9ZZZ|Jane|Doe|10 High St|London SW1A 1AA|||England||KA1ABC||FN31pr|41.714775|-72.727260||"
                 "http://zz9zzz.example/|Direct only||NA-001|Y|N|Y"},
        PageCase{
            "NameWithoutSpace", Station([](StationPage& p) { p.name = "Public"; }),
            "ZZ9ZZZ||PUBLIC|1 MAIN ST|ANYTOWN|CT|06111|USA|E|KA1ABC|HARTFORD|FN31PR|41.714775|-72.727260|"
            "Not Available|HTTP://ZZ9ZZZ.EXAMPLE/|DIRECT ONLY||NA-001|Y|N|Y",
            "ZZ9ZZZ||Public|1 Main St|Anytown|CT|06111|USA|E|KA1ABC|Hartford|FN31pr|41.714775|-72.727260|"
            "Not Available|http://zz9zzz.example/|Direct only||NA-001|Y|N|Y"},
        PageCase{"CityWithSpaceGeneralClass", Station([](StationPage& p) {
                   p.addr2 = "New York, NY 10001";
                   p.klass = "General";
                 }),
                 "ZZ9ZZZ|JOHN Q|PUBLIC|1 MAIN ST|NEW "
                 "YORK|NY|10001|USA|G|KA1ABC|HARTFORD|FN31PR|41.714775|-72.727260|"
                 "Not Available|HTTP://ZZ9ZZZ.EXAMPLE/|DIRECT ONLY||NA-001|Y|N|Y",
                 "ZZ9ZZZ|John Q|Public|1 Main St|New "
                 "York|NY|10001|USA|G|KA1ABC|Hartford|FN31pr|41.714775|-72.727260|"
                 "Not Available|http://zz9zzz.example/|Direct only||NA-001|Y|N|Y"},
        PageCase{"PrimaryCallNote",
                 Station([](StationPage& p) { p.note = "Primary call{br}<span>,K1ALIAS</span>"; }),
                 "ZZ9ZZZ|JOHN Q|PUBLIC|1 MAIN "
                 "ST|ANYTOWN|CT|06111|USA|E|KA1ABC|HARTFORD|FN31PR|41.714775|-72.727260|"
                 "Not Available|HTTP://ZZ9ZZZ.EXAMPLE/|DIRECT ONLY||NA-001|Y|N|Y",
                 "ZZ9ZZZ|John Q|Public|1 Main "
                 "St|Anytown|CT|06111|USA|E|KA1ABC|Hartford|FN31pr|41.714775|-72.727260|"
                 "Not Available|http://zz9zzz.example/|Direct only||NA-001|Y|N|Y"},
        // Without the block's end marker the station is empty; the detail rows are still read.
        PageCase{
            "MissingStationBlock", Station([](StationPage& p) { p.station_block = false; }),
            "|||||||||KA1ABC|HARTFORD|FN31PR|41.714775|-72.727260|Not Available|HTTP://ZZ9ZZZ.EXAMPLE/|"
            "DIRECT ONLY||NA-001|Y|N|Y",
            "|||||||||KA1ABC||FN31pr|41.714775|-72.727260||http://zz9zzz.example/|Direct only||NA-001|Y|N|Y"},
        PageCase{"MissingDetailSection", Station([](StationPage& p) { p.detail = false; }),
                 "ZZ9ZZZ|JOHN Q|PUBLIC|1 MAIN ST|ANYTOWN|CT|06111|USA|||||||Not Available|||||||",
                 "ZZ9ZZZ|John Q|Public|1 Main St|Anytown|CT|06111|USA|||||||Not Available|||||||"}),
    [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

// Compares rows joined by CR LF with rows joined by a lone line feed, using the same station data.
TEST_F(PageParserTest, CrLfJoinOfTheLookupsRowDecidesForEveryRow) {
  StationPage crlf;
  crlf.join = "\r\n";
  const std::string expected =
      "ZZ9ZZZ|JOHN Q|PUBLIC|1 MAIN ST|ANYTOWN|CT|06111|USA|E|KA1ABC|HARTFORD|FN31PR|41.714775|-72.727260|"
      "Not Available|HTTP://ZZ9ZZZ.EXAMPLE/|DIRECT ONLY||NA-001|Y|N|Y";
  // The record is the same as for the default page, so this join makes no difference to the
  // fields.
  EXPECT_EQ(Parse(ProcessHttp3, crlf.Build(true)), expected);
  // A lone line feed is not the CR LF join: the rows are looked for without it and not found.
  StationPage lf;
  lf.join = "\n";
  // The station fields survive, but the detail fields come out exactly as if the page had no
  // detail section.
  EXPECT_EQ(Parse(ProcessHttp3, lf.Build(true)),
            "ZZ9ZZZ|JOHN Q|PUBLIC|1 MAIN ST|ANYTOWN|CT|06111|USA|||||||Not Available|||||||");
}

// A page that reports no results names the call, while any other page without station data,
// including an empty one, refers the user to the site.
TEST_F(PageParserTest, SpecialRecords) {
  const std::string no_results = "<p>Your search for <b>zz9zzz</b> produced no results.</p>";
  for (Parser p : {ProcessHttp, ProcessHttp3, ProcessHttp2}) {
    // The call is passed in lower case and has to appear unchanged in the record.
    EXPECT_EQ(Parse(p, no_results, "zz9zzz"), "zz9zzz not found in lookup database|");
    // The site's name in this text comes from the fixture's `site` member.
    EXPECT_EQ(Parse(p, "<p>Something else entirely</p>"), "See QRZ.com for Details|");
    EXPECT_EQ(Parse(p, ""), "See QRZ.com for Details|");
  }
}

TEST_F(PageParserTest, DebugLinesFrameTheWorkingTextAndKeepTheLabels) {
  // Has to be set before parsing, because the test reads the lines that the parser logs on the
  // way.
  log.Debug = true;
  Parse(ProcessHttp, StationPage{}.Build(true));
  // The log object still exists at this point, so its lines must already have reached the file.
  const std::string text = ReadFile(log.logPath());
  // The labels are matched exactly, including their uneven capitals and double spaces, so tidying
  // one in the parser fails this test.
  for (const char* label :
       {"Length of Processhttp1 Inputstr  -> ", "ProcessHttp Start -> ",
        "ProcessHTTP Begincalldatafound  -> ", "\r\n\r\n-------\r\nWorking Text -> ", "ProcessHttp  -> ",
        "callinfoworkingstr -> ", "callinfoworkingstrb4split -> ", "ProcessHTTPAppendCallsign  -> ",
        "ProcessHTTPAppendFName  -> ", "ProcessHTTPAppendLname  -> ", "ProcessHTTPAppendAddr1  -> ",
        "Working Text2 -> "})
    EXPECT_NE(text.find(label), std::string::npos) << label;
  // Checks a whole logged line with its values and line ending, where the loop above checks only
  // labels.
  EXPECT_NE(text.find("ProcessHttp  ->  = ZZ9ZZZ     ZZ9ZZZ     JOHN Q PUBLIC\r\n"), std::string::npos);
}

// A city line and the three parts it should split into.
struct SplitCase {
  const char* line;
  CityStateZip expected;
};

class CityStateZipTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CityStateZipTest, Splits) {
  EXPECT_EQ(SplitCityStateZip(GetParam().line), GetParam().expected);
}

// A comma counts as the city's end when a space follows it or it closes the line, so `NEW YORK
// CITY,` stays whole. `ANYTOWN,CT 06111` has neither and gives three empty parts. In `ANYTOWN CT
// 06111,` the parts are split at the spaces and the comma stays with the ZIP code. Anything after
// a second comma, such as `EXTRA`, is dropped.
INSTANTIATE_TEST_SUITE_P(Lines, CityStateZipTest,
                         ::testing::Values(SplitCase{"ANYTOWN, CT 06111", {"ANYTOWN", "CT", "06111"}},
                                           SplitCase{"NEW YORK, NY 10001", {"NEW YORK", "NY", "10001"}},
                                           SplitCase{"ANYTOWN,CT 06111", {"", "", ""}},
                                           SplitCase{"ANYTOWN CT 06111,", {"ANYTOWN", "CT", "06111,"}},
                                           SplitCase{"ANYTOWN,", {"ANYTOWN", "", ""}},
                                           SplitCase{"NEW YORK CITY,", {"NEW YORK CITY", "", ""}},
                                           SplitCase{", CT 06111", {"", "CT", "06111"}},
                                           SplitCase{"ANYTOWN, CT", {"ANYTOWN", "CT", ""}},
                                           SplitCase{"ANYTOWN, CT 06111, EXTRA", {"ANYTOWN", "CT", "06111"}},
                                           SplitCase{" ANYTOWN CT", {"", "", ""}},
                                           SplitCase{"", {"", "", ""}}));

// A text, its two markers and the piece expected between them.
struct BetweenCase {
  const char* text;
  const char* start;
  const char* end;
  const char* expected;
};

class TextBetweenTest : public ::testing::TestWithParam<BetweenCase> {};

TEST_P(TextBetweenTest, Cuts) {
  const BetweenCase& c = GetParam();
  EXPECT_EQ(TextBetween(c.text, c.start, c.end), c.expected);
}

// The piece begins after the first start marker and ends at whichever comes first: the next end
// marker, the next start marker or the end of the text. In `a[x[y]b` the rest is `x[y]b`, and the
// second start cuts it to `x` before the end marker is reached. An empty start marker gives
// nothing, while an empty end marker acts as if none were found.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextBetweenTest,
    ::testing::Values(BetweenCase{"a[x]b", "[", "]", "x"}, BetweenCase{"a[x]b]c", "[", "]", "x"},
                      BetweenCase{"a[x[y]b", "[", "]", "x"},   // second start cuts
                      BetweenCase{"a[xyz", "[", "]", "xyz"},   // no end: to the end
                      BetweenCase{"a[xy[z", "[", "]", "xy"},   // no end: to the next start
                      BetweenCase{"a]b[x", "[", "]", "x"},     // end only before start
                      BetweenCase{"abc", "[", "]", ""},        // no start
                      BetweenCase{"", "[", "]", ""},           // no text
                      BetweenCase{"a[x]b", "", "]", ""},       // no start marker
                      BetweenCase{"a[xy[z", "[", "", "xy"}));  // no end marker

// Letters outside ASCII take two bytes in UTF-8, so changing case byte by byte with ASCII rules
// would leave them as they are. The sharp s has no single capital in this range and stays.
TEST(CaseConversionTest, AsciiAndLatinLetters) {
  EXPECT_EQ(UpperCaseText("müller straße 5, é"), "MÜLLER STRAßE 5, É");
  EXPECT_EQ(LowerCaseText("MÜLLER <TD CLASS=\"DI\">"), "müller <td class=\"di\">");
  // These two signs lie 0x20 apart, at D7 and F7, just like a capital and its small letter. A
  // plain shift over the whole range would turn the division sign into the multiplication sign.
  EXPECT_EQ(UpperCaseText("× ÷"), "× ÷");
}

// Pages a parser must survive: each gives a record, a special one or 22 fields.
class HostilePageTest : public PageParserTest, public ::testing::WithParamInterface<std::string> {};

// Checks only the shape of the record, because the content of such pages has no single right
// answer.
TEST_P(HostilePageTest, EveryParseGivesARecord) {
  for (Parser p : {ProcessHttp, ProcessHttp3, ProcessHttp2}) {
    const std::string r = Parse(p, GetParam());
    // Shortened because a parser that copies its input could otherwise put megabytes into the
    // failure message.
    EXPECT_TRUE(IsRecord(r)) << r.substr(0, 200);
  }
}

// Reserving the full length first avoids repeated copying while strings of several megabytes grow.
std::string Repeat(const std::string& s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The pages put markers in the wrong order, repeat them or leave them open, and two valid pages
// are cut off partway. One string is given an explicit length so that the zero byte inside it
// doesn't end the page. The first large page is 30 bytes repeated 350000 times, about 10.5 million
// bytes, so a parser that rescans the text for each tag would become very slow here.
INSTANTIATE_TEST_SUITE_P(
    Pages, HostilePageTest,
    ::testing::Values(
        // Markers in odd orders.
        "<!-- end calldata --><!-- begin calldata -->=mt05</p><br>m0><span>,X</span><br>",
        "<!-- begin calldata -->=mt05 then <br> ,>X</span></span><br></p></p>",
        "<!-- begin calldata --></p>stuff</span><br>a<br>b<br>USA=mt05<!-- end detail --><!-- begin detail "
        "-->",
        "<!-- begin calldata --><br>x=\"mt05<br />,>Q</span>m0\">N<span</span><br />A<br />B, CT 1<br "
        "/>USA</p>",
        "<!-- begin calldata -->", "<!-- begin calldata --><!-- begin calldata --><!-- begin calldata -->",
        "<!-- begin calldata --><br>=mt05<!-- begin detail -->class</td><td class=di>",
        // Unclosed tags, truncated markers, stray bytes.
        "<!-- begin calldata --><div><p class=\"m0\">JOHN<span<br <br <br><table><tr><td class=\"di\"",
        std::string("<!-- begin calldata -->\xC3<br>\xFF\xFE\0<br>=mt05\xE2\x82", 40),
        StationPage{}.Build(true).substr(0, 700), StationPage{}.Build(false).substr(0, 1500),
        // About 10 MB of markup, with and without the markers.
        Repeat("<div><p class=\"m0\">x<span><br>", 350000),
        "<!-- begin calldata --><br>" + Repeat("</span><br><span class=csgnl none></p>\n", 250000) +
            "=mt05<!-- end calldata --><!-- begin detail -->" +
            Repeat("class</td><td class=di>E</td></tr>", 100000) + "<!-- end detail -->"));

TEST_F(PageParserTest, RandomMixOfMarkersNeverBreaksTheRecord) {
  // Whole markers, fragments of markers and plain text, so that random joins also form markers
  // that were never listed.
  const char* pieces[] = {"<!-- begin calldata -->",
                          "<!-- end calldata -->",
                          "<!-- begin detail -->",
                          "<!-- end detail -->",
                          "<br>",
                          "<br />",
                          "</p><br>",
                          "=mt05",
                          "=\"mt05",
                          ">,",
                          "</span>",
                          "m0>",
                          "<span",
                          "</span><br>",
                          "</p>",
                          "USA",
                          ", ",
                          " ",
                          "class</td><td class=di>",
                          "primary",
                          "\r\n",
                          "produced no results.",
                          "x",
                          "\xC3\xA9"};
  // The fixed seed repeats the same pages with a given standard library, so a failure can be
  // reproduced.
  std::mt19937 rng(12345);
  // Both bounds are included, hence the last index and not the count.
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  for (int i = 0; i < 2000; ++i) {
    std::string page;
    // Forty pieces per page and 2000 pages give 4000 parses for the two parsers.
    for (int k = 0; k < 40; ++k) page += pieces[pick(rng)];
    for (Parser p : {ProcessHttp3, ProcessHttp2}) {
      const std::string r = Parse(p, page);
      // Stops at the first failure and prints the page, which is short enough to become a case of
      // its own.
      ASSERT_TRUE(IsRecord(r)) << page;
    }
  }
}

}  // namespace
}  // namespace callvane::test
