/*
 * Turns one page of a call sign lookup into a record of fields, built in a fixed order in the
 * caller's context. The three entry points pick a form, browser HTML or server source, and run the
 * same parser, which cuts out a call-data section and a detail section and finds values by literal
 * markers. Form A text is first lower-cased and stripped of double quotes, so its markers are too;
 * form B markers match the page as sent. A missing marker yields an empty field rather than an
 * error, which keeps later fields at their positions.
 */
#include "weblookup/PageParser.h"

#include <array>
#include <vector>

#include "app/DebugLog.h"

namespace callvane {
namespace {

constexpr std::string_view kBeginCallData = "<!-- begin calldata -->";
constexpr std::string_view kEndCallData = "<!-- end calldata -->";
constexpr std::string_view kBeginDetail = "<!-- begin detail -->";
constexpr std::string_view kEndDetail = "<!-- end detail -->";
constexpr std::string_view kNoResults = "produced no results.";
constexpr std::string_view kCrLf = "\r\n";
// Frames long texts in the debug log.
constexpr std::string_view kFrameOpen = "\r\n\r\n-------\r\n";
constexpr std::string_view kFrameClose = "\r\n\r\n-----\r\n";

// Positions count from 1; 0 is "not found".
std::size_t Pos(std::string_view text, std::string_view what) {
  const auto p = text.find(what);
  // In "ab,c" the comma is at 3; the shift by one frees 0, so callers can test for a missing
  // marker and compare positions as plain unsigned numbers.
  return p == std::string_view::npos ? 0 : p + 1;
}

std::size_t LastPos(std::string_view text, std::string_view what) {
  const auto p = text.rfind(what);
  return p == std::string_view::npos ? 0 : p + 1;
}

// The count characters from position start (from 1); empty outside the text.
std::string Mid(std::string_view text, std::size_t start, std::size_t count) {
  // A start of 0 is Pos reporting nothing found; without the test start - 1 would wrap and substr
  // would throw. A count past the end is cut by substr.
  if (start == 0 || start > text.size()) return {};
  return std::string(text.substr(start - 1, count));
}

bool Contains(std::string_view text, std::string_view what) {
  return text.find(what) != std::string_view::npos;
}

std::string Trim(std::string_view v) {
  // Removes blanks only; tabs and line breaks stay.
  const auto first = v.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(v.substr(first, v.find_last_not_of(' ') - first + 1));
}

// Linear in the text's length: pages can be megabytes of repeated markup.
std::string ReplaceAll(const std::string& text, std::string_view from, std::string_view to) {
  // An empty search text would match at every step without moving on, so the loop would not end.
  if (from.empty()) return text;
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (auto p = text.find(from); p != std::string::npos; p = text.find(from, pos)) {
    out.append(text, pos, p - pos);
    out += to;
    pos = p + from.size();
  }
  out.append(text, pos, std::string::npos);
  return out;
}

std::vector<std::string> Split(std::string_view text, std::string_view separator) {
  std::vector<std::string> parts;
  // Empty text gives no parts, while a separator at the end gives an empty last part: "a,b,"
  // splits into "a", "b" and "".
  if (text.empty()) return parts;
  std::size_t from = 0;
  for (auto p = text.find(separator); p != std::string_view::npos; p = text.find(separator, from)) {
    parts.emplace_back(text.substr(from, p - from));
    from = p + separator.size();
  }
  parts.emplace_back(text.substr(from));
  return parts;
}

std::string Element(const std::vector<std::string>& parts, std::size_t i) {
  return i < parts.size() ? parts[i] : std::string{};
}

// The first character of UTF-8 text, with all of its bytes.
std::string FirstChar(std::string_view text) {
  if (text.empty()) return {};
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t n = 1;
  if (lead >= 0xF0)
    n = 4;
  else if (lead >= 0xE0)
    n = 3;
  else if (lead >= 0xC0)
    n = 2;
  return std::string(text.substr(0, std::min(n, text.size())));
}

std::size_t CharCount(std::string_view text) {
  std::size_t n = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

std::string RemoveQuotes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '"') out += c;
  return out;
}

enum class Form { A, B };

// How a detail row's value is taken.
enum class Take { Text, FirstChar, NotAvailable, Empty };

struct DetailRow {
  // The field's place in the record, counted from 1 with the call sign as 1. It only selects
  // special cases in Parse; the order of the table places the value.
  int position;
  Take take;
  // Form A: label, cell tag (joined directly or by CR LF) and end marker.
  std::string_view label_a, cell_a, end_a;
  // Form B: start and end marker.
  std::string_view start_b, end_b;
};

// The rows follow the fields up to the country in record order, so moving one shifts the fields
// after it. An empty end marker, as for position 9, runs to the next start marker or the section's
// end, which is enough where only the first character is kept.
constexpr std::array<DetailRow, 14> kDetailRows{{
    {9, Take::FirstChar, "class</td>", "<td class=di>", "", R"(Class</td><td class="di">)", ""},
    {10, Take::Text, "previous</td>", "<td class=di>", "</td></tr>", R"(Previous</td><td class="di">)",
     "</td></tr>"},
    {11, Take::Text, "us county</td>", "<td class=di>", "</td></tr>", R"(US County</td><td class="di">)",
     "</td></tr>"},
    {12, Take::Text, "grid square</td>", "<td class=di>", "</td></tr>", R"(Grid Square</td><td class="di">)",
     "</td></tr>"},
    {13, Take::Text, "latitude</td>", "<td class=di>", " <span class=", R"(Latitude</td><td class="di">)",
     " <span class="},
    {14, Take::Text, "longitude</td>", "<td class=di>", " <span class=", R"(Longitude</td><td class="di">)",
     " <span class="},
    {15, Take::NotAvailable, "", "", "", "", ""},
    {16, Take::Text, "web page</td>",
     "<td class=di><a href=", " target=", R"(Web Page</td><td class="di"><a href=")", R"(" target=)"},
    {17, Take::Text, "qsl info</td>", "<td class=dw>", "</td></tr>", R"(QSL Info</td><td class="dw">)",
     "</td></tr>"},
    {18, Take::Empty, "", "", "", "", ""},
    {19, Take::Text, "iota</td>", "<td class=dw>", " <span style=", R"(IOTA</td><td class="dw">)",
     " <span style="},
    {20, Take::FirstChar, "qsl by mail?</td>", "<td class=dw>",
     " <span style=", R"(QSL by Mail?</td><td class="dw">)", " <span style="},
    {21, Take::FirstChar, "uses lotw?</td>", "<td class=dw>",
     " <span style=", R"(Uses LOTW?</td><td class="dw">)", " <span style="},
    {22, Take::FirstChar, "qsl by eqsl?</td>", "<td class=dw>",
     " <span style=", R"(QSL by eQSL?</td><td class="dw">)", " <span style="},
}};

// The markers of the call-data section that differ between the two forms.
struct Markers {
  std::string_view block_start_primary, block_start, block_end, name_start, address_start, address_separator;
  // Removed in this order before the split: the first entry contains the separator, so taking it
  // out whole keeps a stray "</span>" from becoming the first address line.
  std::array<std::string_view, 3> address_markup;
};

constexpr Markers kFormA{"</p><br>",
                         "<br>",
                         "=mt05",
                         "m0>",
                         "</span><br>",
                         "<br>",
                         {"</span><br>", "<span class=csgnl none", "</p>"}};
constexpr Markers kFormB{"</p><br />",
                         "<br />",
                         R"(="mt05)",
                         R"(m0">)",
                         "</span><br />",
                         "<br />",
                         {"</span><br />", R"(<span class="csgnl none")", "</p>"}};

class PageParser {
 public:
  PageParser(PageParserContext& ctx, Form form, std::string_view name)
      : ctx_(ctx), form_(form), name_(name) {}

  // Writes either one message or a record of 22 fields. A station in the USA gets 8 fields before
  // the detail table and then all 14 rows; any other gets 9 and skips the first row, so the later
  // rows land on the same positions.
  void Parse(const std::string& page) {
    const DebugLog& log = ctx_.log;
    const bool a = form_ == Form::A;
    if (log.Debug && name_ == "ProcessHttp")
      log.DebugWrite("Length of Processhttp1 Inputstr  -> ", std::to_string(CharCount(page)));
    if (log.Debug)
      log.DebugWrite(std::string(name_) + " Start -> ", std::to_string(Pos(page, kBeginCallData)) + "   " +
                                                            std::to_string(Pos(page, kEndDetail)));

    // 1, 2. The special records.
    ctx_.LookupRecord.clear();
    if (!Contains(page, kBeginCallData)) {
      if (Contains(page, kNoResults)) {
        // Written whole, with its own "|", and not through LogRecordAppend.
        ctx_.LookupRecord = ctx_.LookupCall + " not found in lookup database|";
        if (log.Debug && a) log.DebugWrite("ProcessHTTPproduced no results  -> ", "");
      } else {
        ctx_.LookupRecord = "See " + ctx_.SiteName + " for Details|";
        if (log.Debug && a) log.DebugWrite("ProcessHTTPSeeQRZ  -> ", "");
      }
      return;
    }
    if (log.Debug && a)
      log.DebugWrite(name_ == "ProcessHttp3" ? "ProcessHTTP3 Begincalldatafound  -> "
                                             : "ProcessHTTP Begincalldatafound  -> ",
                     "");

    // 3.
    std::string working = Section(page, kBeginCallData, kEndCallData);
    if (log.Debug) Framed("Working Text -> ", working);

    // 4. The station block.
    const Markers& m = a ? kFormA : kFormB;
    const std::string lower = a ? working : LowerCaseText(working);
    const bool primary = Contains(lower, "primary") || (a && Contains(lower, "alias"));
    const std::size_t s = Pos(working, primary ? m.block_start_primary : m.block_start);
    const std::size_t e = Pos(working, m.block_end);
    // The block starts with the start marker itself and stops before the end marker. A missing end
    // marker gives 0, which is below any found start, so the block is empty and so are the fields
    // cut from it.
    const std::string block = (s == 0 || e < s) ? std::string{} : Mid(working, s, e - s);

    // 5, 6.
    const std::string call = Value(Trim(TextBetween(block, ">,", "</span>")));
    const std::string name_line = Value(Trim(TextBetween(block, m.name_start, "<span")));
    if (log.Debug && a)
      log.DebugWrite("ProcessHttp  -> ", call + "     " + ctx_.LookupCall + "     " + name_line);

    // 7. The address lines.
    const std::size_t first = Pos(block, m.address_start);
    const std::size_t last = LastPos(block, "</p>");
    std::string address = (first == 0 || last < first) ? std::string{} : Mid(block, first, last - first);
    if (log.Debug && a) Framed("callinfoworkingstr -> ", address);
    for (std::string_view markup : m.address_markup) address = ReplaceAll(address, markup, "");
    address = ReplaceAll(address, "\n", "");
    // Source written as "<br/>" becomes "<br />", the one separator that form B splits on.
    if (!a) address = ReplaceAll(address, "br/", "br /");
    if (log.Debug && a) Framed("callinfoworkingstrb4split -> ", address);

    // 8, 9.
    const std::vector<std::string> lines = Split(address, m.address_separator);
    ctx_.LookupRecord = call;
    if (log.Debug && a) log.DebugWrite("ProcessHTTPAppendCallsign  -> ", call);

    // 10. The name: everything before the last space is the first name.
    const auto k = name_line.rfind(' ');
    const std::string first_name = k == std::string::npos ? std::string{} : Trim(name_line.substr(0, k + 1));
    // The line was trimmed, so its last space is never its last character: "A B C" gives "A B" and
    // "C", and a single word becomes the last name.
    const std::string last_name = Trim(k == std::string::npos ? name_line : name_line.substr(k + 1));
    Append(first_name, "ProcessHTTPAppendFName  -> ");
    Append(last_name, "ProcessHTTPAppendLname  -> ");

    // 11.
    const std::string line1 = Value(Trim(Element(lines, 0)));
    const std::string line2 = Value(Trim(Element(lines, 1)));
    const std::string country = Value(Trim(Element(lines, 2)));
    Append(line1, "ProcessHTTPAppendAddr1  -> ");

    // Form A values are in upper case by now, so the page's own letter case does not matter; form
    // B needs "USA" exactly.
    const bool usa = country == "USA";
    if (usa) {
      // 12.
      const CityStateZip csz = SplitCityStateZip(line2);
      Append(csz.city);
      Append(csz.state);
      Append(csz.zip);
      Append(country);
    } else {
      // 13.
      Append(line2);
      // The state and ZIP places stay empty; the empty field after the country fills position 9,
      // where a station in the USA has its class row.
      Append("");
      Append("");
      Append(country);
      Append("");
    }

    // 14. The detail rows.
    working = Section(page, kBeginDetail, kEndDetail);
    if (log.Debug && (a || usa)) Framed("Working Text2 -> ", working);
    // Probes one label to learn whether this page puts CR LF between label and cell; the answer is
    // used for each form A row. Without the "lookups" label the join is direct.
    const bool crlf_join = a && TextBetween(working, "lookups</td>", "<td class=di>") == kCrLf;
    for (const DetailRow& row : kDetailRows) {
      if (!usa && row.position == 9) continue;
      // Form B leaves 11 and 15 empty outside the USA, where form A still looks up 11 and writes
      // "Not Available" for 15.
      if (!usa && !a && (row.position == 11 || row.position == 15)) {
        Append("");
        continue;
      }
      Append(DetailValue(working, row, crlf_join));
    }
  }

 private:
  // A section of the page; form A in lower case and without double quotes.
  std::string Section(const std::string& page, std::string_view begin, std::string_view end) const {
    std::string text = TextBetween(page, begin, end);
    return form_ == Form::A ? RemoveQuotes(LowerCaseText(text)) : text;
  }

  // Form A gives every value from the page in upper case.
  std::string Value(std::string_view text) const {
    return form_ == Form::A ? UpperCaseText(text) : std::string(text);
  }

  std::string DetailValue(const std::string& working, const DetailRow& row, bool crlf_join) const {
    // Returned before Value is applied, so this text keeps its mixed case in form A too.
    if (row.take == Take::NotAvailable) return "Not Available";
    if (row.take == Take::Empty) return {};
    std::string text;
    if (form_ == Form::A) {
      std::string start(row.label_a);
      if (crlf_join) start += kCrLf;
      start += row.cell_a;
      text = TextBetween(working, start, row.end_a);
    } else {
      text = TextBetween(working, row.start_b, row.end_b);
    }
    if (row.take == Take::FirstChar) text = FirstChar(text);
    return Value(text);
  }

  void Append(const std::string& value, std::string_view label = {}) {
    if (ctx_.LogRecordAppend) ctx_.LogRecordAppend(value);
    if (!label.empty() && form_ == Form::A && ctx_.log.Debug) ctx_.log.DebugWrite(label, value);
  }

  void Framed(std::string_view label, std::string_view value) const {
    ctx_.log.DebugWrite(std::string(kFrameOpen) + std::string(label),
                        std::string(value) + std::string(kFrameClose));
  }

  PageParserContext& ctx_;
  Form form_;
  // Used for debug labels only. It is a view, so the text passed in must outlive the parser; the
  // entry points pass literals.
  std::string_view name_;
};

// Latin-1 letters in UTF-8: C3 80..9E (upper, but not C3 97 "×") and C3 A0..BE (lower, not C3 B7 "÷").
std::string ConvertCase(std::string_view text, bool upper) {
  // Conversion never changes the length: "É" is C3 89 and "é" is C3 A9, so only the second byte
  // moves, by 20 hex.
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto c = static_cast<unsigned char>(out[i]);
    if (c < 0x80) {
      if (upper && c >= 'a' && c <= 'z') out[i] = static_cast<char>(c - 32);
      if (!upper && c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c + 32);
    } else if (c == 0xC3 && i + 1 < out.size()) {
      auto d = static_cast<unsigned char>(out[i + 1]);
      if (upper && d >= 0xA0 && d <= 0xBE && d != 0xB7) out[i + 1] = static_cast<char>(d - 0x20);
      if (!upper && d >= 0x80 && d <= 0x9E && d != 0x97) out[i + 1] = static_cast<char>(d + 0x20);
      ++i;
    }
  }
  return out;
}

}  // namespace

std::string LowerCaseText(std::string_view text) {
  return ConvertCase(text, false);
}
std::string UpperCaseText(std::string_view text) {
  return ConvertCase(text, true);
}

std::string TextBetween(std::string_view text, std::string_view start, std::string_view end) {
  if (text.empty() || start.empty()) return {};
  const auto s = text.find(start);
  if (s == std::string_view::npos) return {};
  const auto from = s + start.size();
  // A second start ends the search, so an end marker that belongs to a later cell is not reached:
  // "[a[b]" with "[" and "]" gives "a".
  const auto next = text.find(start, from);
  const std::string_view part =
      text.substr(from, next == std::string_view::npos ? std::string_view::npos : next - from);
  if (end.empty()) return std::string(part);
  return std::string(part.substr(0, part.find(end)));
}

CityStateZip SplitCityStateZip(std::string_view line) {
  CityStateZip out;
  const std::size_t p = Pos(line, ",");
  // A blank after the first comma marks the layout with city, comma, state and ZIP. "Reno, NV
  // 89501" has its comma at 5 and a blank at 6, giving "Reno", "NV" and "89501".
  if (Mid(line, p + 1, 1) == " ") {
    // With no comma p is 0 and the test above looked at the first character, so a line that starts
    // with a blank ends here with empty fields.
    if (p == 0) return out;
    const std::vector<std::string> by_comma = Split(line, ",");
    out.city = Element(by_comma, 0);
    const std::string rest = Trim(Element(by_comma, 1));
    const std::vector<std::string> by_space = Split(rest, " ");
    out.state = Element(by_space, 0);
    out.zip = Element(by_space, 1);
  } else if (!line.empty() && line.back() == ',') {
    const std::size_t q = Pos(line, " ");
    // A blank three places after the first one means a two-character word between them, taken as
    // the state. In "Las Vegas," the first blank is at 4 and position 7 holds "g", so the line
    // without its comma is the city.
    if (Mid(line, q + 3, 1) == " ") {
      const std::vector<std::string> pieces = Split(line, " ");
      out.city = Element(pieces, 0);
      out.state = Element(pieces, 1);
      out.zip = Element(pieces, 2);
    } else {
      out.city = std::string(line.substr(0, line.size() - 1));
    }
  }
  return out;
}

void ProcessHttp(const std::string& page, PageParserContext& ctx) {
  PageParser(ctx, Form::A, "ProcessHttp").Parse(page);
}

void ProcessHttp3(const std::string& page, PageParserContext& ctx) {
  PageParser(ctx, Form::A, "ProcessHttp3").Parse(page);
}

// HandleHTTP picks this form whenever the window is minimized.
void ProcessHttp2(const std::string& page, PageParserContext& ctx) {
  PageParser(ctx, Form::B, "ProcessHttp2").Parse(page);
}

}  // namespace callvane
