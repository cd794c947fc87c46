#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "app/IniFile.h"

namespace callvane {

// Callvane.ini in the program's folder, section "Settings". The path is built anew on every
// call, so an edit made while the program runs is seen by the next read.
class Settings {
 public:
  explicit Settings(std::filesystem::path program_folder);

  const std::filesystem::path& programFolder() const { return folder_; }
  std::filesystem::path iniPath() const;

  // A missing key and an empty value both give the default. An unreadable file reads as
  // missing, without a message. The stored passwords and session key are read whole (their
  // protected form may pass the usual 254 characters); every other value is cut there.
  std::string ReadIniValue(const std::string& key, const std::string& default_value) const;
  // False when the value could not be stored; the first such failure of the run goes to
  // onWriteFailed, so the user hears of it once. error (when given) says why.
  bool WriteIniValue(const std::string& key, const std::string& value, std::string* error = nullptr) const;
  // Several keys as one replacement of the file; a failure is reported as WriteIniValue's, under
  // the first key.
  bool WriteIniValues(const IniValues& values, std::string* error = nullptr) const;
  // Writes the default file when there is none; an existing file, even empty, is left alone.
  void CheckforInIfile() const;

  // The first failed write of the run: what could not be stored, and why.
  std::function<void(const std::string& key, const std::string& why)> onWriteFailed;

  // The default file, byte for byte.
  static std::string DefaultContent();

 private:
  std::filesystem::path folder_;
  mutable bool told_write_failure_ = false;
};

// Settings text as a boolean: "True"/"False" in any letter case, or a number (0 is False).
bool SettingAsBool(const std::string& text);
// The number at the start of the text ("12abc" is 12); text without one gives 0.
long long SettingAsNumber(const std::string& text);

}  // namespace callvane
