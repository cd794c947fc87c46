#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/WindowSystem.h"

namespace callvane {

class Application;
class DebugLog;
class Dialogs;
class Timer;
struct ProgramState;

// The 22-field result record `LookupRecord` and its hand-off to Logger32: the file
// Lookup.dat and the registered message "Logger32 1" (wParam 20, lParam 0).
class ResultRecord {
 public:
  static constexpr const char* kFileName = "Lookup.dat";
  static constexpr const char* kLogger32Title = "Logger32";
  static constexpr const char* kLogger32Message = "Logger32 1";
  static constexpr std::uintptr_t kLookupDoneWParam = 20;

  // folder holds Lookup.dat; empty means the process's current directory. dialogs tells the
  // user when the file cannot be written; timeout is the lookup timeout stopped then.
  ResultRecord(ProgramState& state, const DebugLog& log, WindowSystem& windows,
               std::filesystem::path folder = {}, Dialogs* dialogs = nullptr, Timer* timeout = nullptr);
  explicit ResultRecord(Application& app);

  // Appends "|" and the value: CR, LF and "|" become blanks, then leading and trailing spaces
  // go (tabs stay). The first append of a new record makes its first field one value too.
  void LogRecordAppend(std::string_view value);
  // Replaces Lookup.dat with the record as one Windows-1252 line, then tells Logger32.
  // False when the file could not be replaced: Logger32 is not told, the request ends
  // unanswered (lookup state and timeout cleared, the user told once) and the caller stops.
  bool HandOffRecord(std::string_view tag);

  std::filesystem::path filePath() const;

 private:
  bool WriteRecordFile(std::filesystem::path& old_copy) const;
  void NotifyLogger32(std::uint32_t message);
  void EndUnanswered();

  ProgramState& state_;
  const DebugLog& log_;
  WindowSystem& windows_;
  std::filesystem::path folder_;
  Dialogs* dialogs_;
  Timer* timeout_;
  // The record as the last append left it: a different text means a producer began a new one.
  std::string built_;
  bool told_not_written_ = false;
  // Logger32's window, kept from one hand-off to the next until a post to it fails.
  WindowHandle logger32_ = 0;
};

// Leading and trailing space characters removed; nothing else.
std::string TrimSpaces(std::string_view value);
// CR, LF and "|" replaced by blanks, so that the value stays one field of one line.
std::string OneFieldValue(std::string_view value);

}  // namespace callvane
