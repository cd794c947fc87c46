#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace callvane {

// CallvaneExtended.ini, the extended window's own settings file in the program's folder.
class ExtendedSettings {
 public:
  static constexpr const char* kFileName = "CallvaneExtended.ini";

  explicit ExtendedSettings(const std::filesystem::path& program_folder);

  // The content a new file gets: thirteen lines, each ended by CR LF.
  static std::string DefaultContent();

  // `CheckforInIfile`: creates the file with the default content when there is none. An
  // existing file is never rewritten; a failure is silent (the read defaults then apply).
  void CheckforInIfile() const;
  // `ReadExtendedIniValue`: the value, or def when the key is missing or empty.
  std::string ReadExtendedIniValue(const std::string& key, const std::string& def) const;
  // `WriteExtendedIniValue`: false when it could not be written (the caller goes on).
  bool WriteExtendedIniValue(const std::string& key, const std::string& value) const;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Conversions of stored values; nothing when the text is not of the kind.
std::optional<std::uint32_t> ParseColor(std::string_view text);
std::optional<bool> ParseBoolean(std::string_view text);
std::optional<int> ParseSmallInteger(std::string_view text);
// The numeric value of the longest leading decimal number after leading blanks; 0 without one.
double LeadingNumber(std::string_view text);
// A number as the settings file stores it: no decimals for whole numbers.
std::string NumberText(double value);

}  // namespace callvane
