/*
 * Detects the installed browser's major version from the registry and registers a matching
 * document mode for the program's embedded browser. SetupBrowserEmulation drives it: it reads the
 * version, reduces it to a major number, stores that in a variable the caller owns, and writes the
 * mode derived from it under two registry keys. The order matters, because the data written comes
 * from that shared variable, which keeps the caller's value when no version is found.
 */
#include "platform/BrowserEmulation.h"

#include <exception>
#include <limits>

#include "app/DebugLog.h"
#include "app/Version.h"
#include "platform/Dialogs.h"
#include "platform/Registry.h"

namespace callvane {
namespace {

// A value "not 0": any text, or a non-zero number.
bool NonZero(const std::optional<RegValue>& v) {
  if (!v) return false;
  if (const auto* n = std::get_if<std::uint32_t>(&*v)) return *n != 0;
  return true;
}

// A version stored as a number 11 becomes "11", which has no dot, so MajorVersion refuses it and
// setup ends there.
std::string AsText(const RegValue& v) {
  if (const auto* n = std::get_if<std::uint32_t>(&v)) return std::to_string(*n);
  return std::get<std::string>(v);
}

}  // namespace

std::optional<RegValue> RegReadValue(Registry& registry, const std::string& key, const std::string& name) {
  // Text is tried first, so the number is read only when the value is not available as text.
  if (auto text = registry.readString(key, name)) {
    // The stored text may carry its terminating NUL.
    if (auto nul = text->find('\0'); nul != std::string::npos) text->resize(nul);
    return RegValue{*text};
  }
  if (auto number = registry.readDword(key, name)) return RegValue{*number};
  return std::nullopt;
}

bool RegWriteValue(Registry& registry, const std::string& key, const std::string& name, std::uint32_t value) {
  return registry.writeDword(key, name, value);
}

BrowserEmulation::BrowserEmulation(Registry& registry, Dialogs& dialogs, const DebugLog& log,
                                   std::uint32_t& browser_major_version)
    : registry_(registry), dialogs_(dialogs), log_(log), BrowserMajorVersion(browser_major_version) {}

std::uint32_t BrowserEmulation::EmulationData(std::uint32_t major_version) {
  switch (major_version) {
    case 8:
      return 8000;
    case 9:
      return 9000;
    case 10:
      return 10999;
    case 11:
      return 11999;
    default:
      return 7000;
  }
}

std::optional<std::uint32_t> BrowserEmulation::MajorVersion(const std::string& version) {
  const auto dot = version.find('.');
  if (dot == std::string::npos) return std::nullopt;
  std::string digits = version.substr(0, dot);
  // Blanks around a number are accepted, as a number conversion of text does.
  const auto first = digits.find_first_not_of(' ');
  // Nothing but blanks, or nothing at all as in ".5", is no number.
  if (first == std::string::npos) return std::nullopt;
  digits = digits.substr(first, digits.find_last_not_of(' ') - first + 1);
  std::uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so a long digit run is refused long before the 64-bit sum could
    // wrap.
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
  }
  return static_cast<std::uint32_t>(n);
}

void BrowserEmulation::SetupBrowserEmulation() {
  // 1. The installed browser's version, first choice then second.
  std::optional<RegValue> version = RegReadValue(registry_, kVersionKey, "svcUpdateVersion");
  // A missing value or the number 0 falls through to the second name; any text, even "0", is kept.
  if (!NonZero(version)) version = RegReadValue(registry_, kVersionKey, "Version");
  if (NonZero(version)) {
    const auto major = MajorVersion(AsText(*version));
    if (!major) return;
    BrowserMajorVersion = *major;
  }

  // 2.
  if (log_.Debug) log_.DebugWrite("Browser Version  -> ", std::to_string(BrowserMajorVersion));

  // 3. An existing entry is never changed.
  const bool present = NonZero(RegReadValue(registry_, kEmulationKey, kEntryName)) ||
                       NonZero(RegReadValue(registry_, kEmulationKey32, kEntryName));
  // An entry in either key skips both writes. A stored number 0 counts as none and is written
  // over.
  if (present) return;

  // 4.
  const std::uint32_t data = EmulationData(BrowserMajorVersion);
  for (const char* key : {kEmulationKey, kEmulationKey32}) {
    // The try sits inside the loop so that a failure on the first key still leaves the second one
    // attempted.
    try {
      RegWriteValue(registry_, key, kEntryName, data);
    } catch (const std::exception& e) {
      dialogs_.messageBox(e.what(), Dialogs::Buttons::Ok, Dialogs::Icon::None, kProgramTitle);
    }
  }
}

}  // namespace callvane
