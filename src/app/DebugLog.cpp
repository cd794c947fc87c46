/*
 * Builds each log line in memory, masks the registered secrets in it and appends it to the log
 * file. Both write methods end in DebugWrite, so masking happens in one place. It covers only
 * secrets that AddSecret was given before the line is written.
 */
#include "app/DebugLog.h"

#include <algorithm>

#include "platform/Clock.h"
#include "platform/DateTimeText.h"
#include "platform/ProgramFiles.h"

namespace callvane {

DebugLog::DebugLog(std::filesystem::path program_folder, const Clock& clock)
    : folder_(std::move(program_folder)), clock_(clock) {}

std::filesystem::path DebugLog::logPath() const {
  return folder_ / "CallvaneDebugLog.txt";
}

void DebugLog::DebugWrite(std::string_view label, std::string_view value) const {
  std::string line = FormatDateTime(clock_.now());
  line += " - ";
  line += label;
  line += " = ";
  line += value;
  // Masks the whole line, so a secret in the label is covered too.
  line = Masked(line);
  line += "\r\n";
  // Private to the user, never through a planted link; a failure loses the line.
  AppendProgramFile(logPath(), line);
}

void DebugLog::TimedDebugWrite(std::string_view tag, std::string_view value) const {
  if (!Debug) return;
  std::string label(tag);
  label += FormatDateTime(clock_.now());
  label += " -> ";
  DebugWrite(label, value);
}

void DebugLog::AddSecret(const std::string& secret) {
  if (secret.empty() || secret == "Not Set") return;
  if (std::find(secrets_.begin(), secrets_.end(), secret) == secrets_.end()) secrets_.push_back(secret);
  // Longer secrets first, so one that contains another is masked whole.
  std::sort(secrets_.begin(), secrets_.end(),
            [](const auto& a, const auto& b) { return a.size() > b.size(); });
}

std::string DebugLog::Masked(std::string_view text) const {
  std::string out(text);
  for (const std::string& secret : secrets_) {
    // The search resumes after the 8 asterisks just written; from pos itself, a secret such as "*"
    // would match its own mask again and never finish.
    for (std::size_t pos = out.find(secret); pos != std::string::npos; pos = out.find(secret, pos + 8))
      out.replace(pos, secret.size(), "********");
  }
  return out;
}

}  // namespace callvane
