// The call-data page parsers on any page: they must return a record and never crash.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/DebugLog.h"
#include "platform/Clock.h"
#include "weblookup/PageParser.h"

namespace {

class FixedClock : public callvane::Clock {
 public:
  // A constant time keeps the clock from making two runs on one input differ.
  callvane::LocalDateTime now() const override { return {2026, 1, 1, 0, 0, 0}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static FixedClock clock;
  static callvane::DebugLog log(std::filesystem::temp_directory_path(), clock);  // Debug off: no file
  const std::string page(reinterpret_cast<const char*>(data), size);
  std::string record;
  const std::string call = "ZZ9ZZZ";
  const std::string site = "QRZ.com";
  // The callback appends to the same record that ctx refers to, so values "A" and "B" added to an
  // empty record leave "|A|B".
  callvane::PageParserContext ctx{record, call, site, log, [&](std::string_view v) {
                                    record += '|';
                                    record += v;
                                  }};
  for (auto parser : {callvane::ProcessHttp, callvane::ProcessHttp3, callvane::ProcessHttp2}) {
    parser(page, ctx);
    // An empty record traps even when the page itself is empty, since a size of 0 still reaches
    // each parser.
    if (record.empty()) __builtin_trap();
  }
  return 0;
}
