#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace callvane {

class DebugLog;
class Dialogs;
class Registry;

// A registry value as the program reads it: text (REG_SZ) or a 32-bit number (REG_DWORD).
using RegValue = std::variant<std::string, std::uint32_t>;

// The value, or nothing for a missing key or value or another type. All under HKEY_LOCAL_MACHINE.
std::optional<RegValue> RegReadValue(Registry& registry, const std::string& key, const std::string& name);
// Writes a REG_DWORD into an existing key; false when the key cannot be opened (nothing is reported).
bool RegWriteValue(Registry& registry, const std::string& key, const std::string& name, std::uint32_t value);

// Puts the embedded browser into the installed browser's document mode: detects the browser's
// major version into BrowserMajorVersion and writes the emulation entry when there is none yet.
class BrowserEmulation {
 public:
  static constexpr const char* kVersionKey = "Software\\Microsoft\\Internet Explorer";
  static constexpr const char* kEmulationKey =
      "SOFTWARE\\Microsoft\\Internet Explorer\\MAIN\\FeatureControl\\FEATURE_BROWSER_EMULATION";
  static constexpr const char* kEmulationKey32 =
      "SOFTWARE\\Wow6432Node\\Microsoft\\Internet Explorer\\MAIN\\FeatureControl\\FEATURE_BROWSER_EMULATION";
  static constexpr const char* kEntryName = "Callvane.exe";

  BrowserEmulation(Registry& registry, Dialogs& dialogs, const DebugLog& log,
                   std::uint32_t& browser_major_version);

  // Once per start. A version text that is not "number.rest" ends it before any entry is touched.
  void SetupBrowserEmulation();

  // The emulation data for a major version: 8000, 9000, 10999, 11999, else 7000.
  static std::uint32_t EmulationData(std::uint32_t major_version);
  // The major version in a version text: the whole number before the first "."; nothing when
  // there is no "." or that part is not a number.
  static std::optional<std::uint32_t> MajorVersion(const std::string& version);

 private:
  Registry& registry_;
  Dialogs& dialogs_;
  const DebugLog& log_;
  std::uint32_t& BrowserMajorVersion;
};

}  // namespace callvane
