#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace callvane {

class Application;
class DebugLog;
class WindowSystem;
struct ProgramState;

// The 22-field result record `LookupRecord` and its hand-off to Logger32: the file
// Lookup.dat and the registered message "Logger32 1" (wParam 20, lParam 0).
class ResultRecord {
 public:
  static constexpr const char* kFileName = "Lookup.dat";
  static constexpr const char* kLogger32Title = "Logger32";
  static constexpr const char* kLogger32Message = "Logger32 1";
  static constexpr std::uintptr_t kLookupDoneWParam = 20;

  // folder holds Lookup.dat; empty means the process's current directory.
  ResultRecord(ProgramState& state, const DebugLog& log, WindowSystem& windows,
               std::filesystem::path folder = {});
  explicit ResultRecord(Application& app);

  // Appends "|" and the value without its leading and trailing spaces (tabs and line breaks stay).
  void LogRecordAppend(std::string_view value);
  // Replaces Lookup.dat with the record as one Windows-1252 line, then tells Logger32.
  // False when the file could not be replaced: Logger32 is not told and the caller stops.
  bool HandOffRecord(std::string_view tag);

  std::filesystem::path filePath() const;

 private:
  bool WriteRecordFile() const;

  ProgramState& state_;
  const DebugLog& log_;
  WindowSystem& windows_;
  std::filesystem::path folder_;
};

// Leading and trailing space characters removed; nothing else.
std::string TrimSpaces(std::string_view value);

}  // namespace callvane
