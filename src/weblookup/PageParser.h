#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace callvane {

class DebugLog;

// What the page parsers read and write besides the page itself.
struct PageParserContext {
  std::string& LookupRecord;
  const std::string& LookupCall;
  // The web site's name, used in the see-the-web-site record.
  const std::string& SiteName;
  const DebugLog& log;
  // Appends one field to LookupRecord (the result record's append routine).
  std::function<void(std::string_view)> LogRecordAppend;
};

// The part of text after the first start and before the first end that follows it, cut at a
// second start; to the next start or the end of text when no end follows; "" when start is absent.
// An empty end takes everything up to the next start.
std::string TextBetween(std::string_view text, std::string_view start, std::string_view end);

// City, state and ZIP code from the second address line of a station in the USA.
struct CityStateZip {
  std::string city;
  std::string state;
  std::string zip;
  bool operator==(const CityStateZip&) const = default;
};
CityStateZip SplitCityStateZip(std::string_view line);

// The browser document's body HTML (form A), for an installed browser before version 10 and
// from version 10 on. They differ only in their debug labels.
void ProcessHttp(const std::string& page, PageParserContext& ctx);
void ProcessHttp3(const std::string& page, PageParserContext& ctx);
// The page source as the server sent it (form B).
void ProcessHttp2(const std::string& page, PageParserContext& ctx);

// Case conversion of ASCII letters and the accented Latin-1 letters in UTF-8 text.
std::string LowerCaseText(std::string_view text);
std::string UpperCaseText(std::string_view text);

}  // namespace callvane
