/*
 * Keeps the extended window's settings in an INI file and turns the stored text into colours,
 * flags, small integers and plain numbers. The path is fixed at construction and is the sole
 * state; each read or write names one key in the one section. The strict conversions build on
 * ParseWhole and return nothing for unsuitable text, which leaves the fallback to the caller.
 * LeadingNumber is the lenient one and gives 0 instead.
 */
#include "extended/ExtendedSettings.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "app/IniFile.h"
#include "platform/ProgramFiles.h"

namespace callvane {
namespace {

constexpr const char* kSection = "Settings";

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Accepts a decimal integer that fills the whole text once outer blanks are gone: " 12632256 "
// gives 12632256, while "12a", "+5", an empty text and a value too large for long long give
// nothing. The trimming is needed because from_chars skips no blanks and the default file has them
// around some values.
std::optional<long long> ParseWhole(std::string_view text) {
  text = Trimmed(text);
  long long value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

ExtendedSettings::ExtendedSettings(const std::filesystem::path& program_folder)
    : path_(program_folder / kFileName) {}

std::string ExtendedSettings::DefaultContent() {
  // Line 8 names OpenStreetMap: the other two providers' script interfaces are retired.
  static constexpr const char* kLines[] = {"[Settings]",
                                           "BackgroundColor=12632256",
                                           "LabelColor= 12632256 ",
                                           "LabelTextColor= 0 ",
                                           "InfoColor=10485760",
                                           "InfoTextColor=0",
                                           "DoAutoLook=False",
                                           "Mapset=OSM",
                                           "SessionKey=Not Set",
                                           "SessionKeyTime=Not Set",
                                           "Top=5",
                                           "Left=5",
                                           "WindowState=0"};
  std::string content;
  for (const char* line : kLines) content += std::string(line) + "\r\n";
  return content;
}

void ExtendedSettings::CheckforInIfile() const {
  CreateProgramFile(path_, DefaultContent());
}

std::string ExtendedSettings::ReadExtendedIniValue(const std::string& key, const std::string& def) const {
  std::string value = ReadIniFile(path_, kSection, key);
  return value.empty() ? def : value;
}

bool ExtendedSettings::WriteExtendedIniValue(const std::string& key, const std::string& value) const {
  return WriteIniFile(path_, kSection, key, value);
}

std::optional<std::uint32_t> ParseColor(std::string_view text) {
  const auto value = ParseWhole(text);
  // The upper bound is 16777215, three full colour bytes, so the narrowing cast below loses
  // nothing.
  if (!value || *value < 0 || *value > 0xFFFFFF) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

std::optional<bool> ParseBoolean(std::string_view text) {
  text = Trimmed(text);
  if (EqualsNoCase(text, "True")) return true;
  if (EqualsNoCase(text, "False")) return false;
  // A number counts too: "0" is false, "1" and "-1" are true.
  if (const auto value = ParseWhole(text)) return *value != 0;
  return std::nullopt;
}

std::optional<int> ParseSmallInteger(std::string_view text) {
  const auto value = ParseWhole(text);
  if (!value || *value < -32768 || *value > 32767) return std::nullopt;
  return static_cast<int>(*value);
}

double LeadingNumber(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  std::size_t n = 0;
  if (n < text.size() && (text[n] == '-' || text[n] == '+')) ++n;
  const std::size_t digits_start = n;
  bool point = false;
  while (n < text.size() && ((text[n] >= '0' && text[n] <= '9') || (text[n] == '.' && !point))) {
    if (text[n] == '.') point = true;
    ++n;
  }
  // A sign or a point without a digit is no number, so "-", "." and "-." give 0. The scan takes no
  // exponent and stops at a second point: "1e5" gives 1 and "1.2.3" gives 1.2.
  if (n == digits_start || (n == digits_start + 1 && point)) return 0;
  // from_chars reads no sign '+' and ignores the user's locale.
  std::size_t from = text[0] == '+' ? 1 : 0;
  double value = 0;
  std::from_chars(text.data() + from, text.data() + n, value);
  return std::isfinite(value) ? value : 0;
}

std::string NumberText(double value) {
  // The limit keeps the cast within long long. 5.0 becomes "5", and 2.5 goes through %g and
  // becomes "2.5".
  if (value == std::floor(value) && std::fabs(value) < 1e15)
    return std::to_string(static_cast<long long>(value));
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace callvane
