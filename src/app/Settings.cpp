/*
 * Reads and writes one section of the settings file through the IniFile functions and turns stored
 * text into booleans and numbers. No value is cached: a read or write goes to the file each time,
 * and the state kept besides the folder is the flag that limits failure reports to one.
 */
#include "app/Settings.h"

#include "app/IniFile.h"
#include "platform/ProgramFiles.h"
#include "platform/TextCompare.h"

namespace callvane {
namespace {

constexpr const char* kIniName = "Callvane.ini";
constexpr const char* kSection = "Settings";

// Values stored in the protected form, whose length follows the secret's.
bool IsProtectedKey(const std::string& key) {
  for (const char* name : {"XMLPassword", "HTTPPassword", "SessionKey"})
    if (EqualsNoCase(key, name)) return true;
  return false;
}

}  // namespace

Settings::Settings(std::filesystem::path program_folder) : folder_(std::move(program_folder)) {}

std::filesystem::path Settings::iniPath() const {
  return folder_ / kIniName;
}

std::string Settings::ReadIniValue(const std::string& key, const std::string& default_value) const {
  // A protected value cut at 254 characters could not be opened again, as Base64Decode refuses a
  // length that is not a multiple of four.
  std::string value = IsProtectedKey(key) ? ReadIniFileWhole(iniPath(), kSection, key)
                                          : ReadIniFile(iniPath(), kSection, key);
  return value.empty() ? default_value : value;
}

bool Settings::WriteIniValue(const std::string& key, const std::string& value, std::string* error) const {
  return WriteIniValues({{key, value}}, error);
}

// The list must hold at least one entry, because the report takes its key from the front.
bool Settings::WriteIniValues(const IniValues& values, std::string* error) const {
  std::string why;
  if (WriteIniFileValues(iniPath(), kSection, values, &why)) return true;
  if (error) *error = why;
  // The flag is set before the call, so a handler that itself writes settings cannot be called
  // again from within. Without a handler it stays clear, and a later failure can still be
  // reported.
  if (!told_write_failure_ && onWriteFailed) {
    told_write_failure_ = true;
    onWriteFailed(values.front().first, why);
  }
  return false;
}

std::string Settings::DefaultContent() {
  static constexpr const char* kLines[] = {
      "[Settings]",
      "LookupType=Not Set",
      "LastUpdateCheck=01/04/2009 7:59:00 PM",
      "XMLUserName=Not Set",
      "XMLPassword=Not Set",
      "XMLSessionKey=Not Set",
      "XMLSessionKeyTime=Not Set",
      "XMLAlwaysShowExtended=False",
      "HTTPTop=10",
      "HTTPLeft=10",
      "HTTPWindowState=0",
      "HTTPHeight=7530",
      "HTTPWidth=7980",
      "HTTPAlwaysonTop=True",
      "HTTPUserName=Not Set",
      "HTTPPassword=Not Set",
      "HTTPSetonTop=False",
      "HTTPUseExtendedData=True",
  };
  std::string content;
  for (const char* line : kLines) {
    content += line;
    content += "\r\n";
  }
  return content;
}

void Settings::CheckforInIfile() const {
  // Whole at once and never over anything of that name, even an empty file or a folder.
  CreateProgramFile(iniPath(), DefaultContent());
}

bool SettingAsBool(const std::string& text) {
  if (EqualsNoCase(text, "true")) return true;
  if (EqualsNoCase(text, "false")) return false;
  // Text such as "-1" counts as true; "yes" or an empty text has no number, gives 0 and so is
  // false.
  return SettingAsNumber(text) != 0;
}

long long SettingAsNumber(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Past this check value is at most 10^12, so the next step reaches at most 10^13 + 9. Digits
    // after the break are dropped.
    if (value > 1'000'000'000'000LL) break;  // far beyond any setting; avoids overflow
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

}  // namespace callvane
