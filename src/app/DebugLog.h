#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace callvane {

class Clock;

// CallvaneDebugLog.txt in the program's folder: one line per call, opened and closed per line.
class DebugLog {
 public:
  DebugLog(std::filesystem::path program_folder, const Clock& clock);

  // Logging is on. Callers test it before every DebugWrite.
  bool Debug = false;

  // Appends date-time, " - ", label, " = ", value and CR LF. Errors lose the line silently.
  void DebugWrite(std::string_view label, std::string_view value) const;
  // The timed line: label is tag, the date-time and " -> ". Writes only when Debug is on.
  void TimedDebugWrite(std::string_view tag, std::string_view value) const;

  // Secrets that must never reach the log (passwords, session keys): every occurrence in a
  // line is masked. Empty and "Not Set" are ignored.
  void AddSecret(const std::string& secret);

  std::filesystem::path logPath() const;

 private:
  std::string Masked(std::string_view text) const;

  std::filesystem::path folder_;
  const Clock& clock_;
  std::vector<std::string> secrets_;
};

}  // namespace callvane
