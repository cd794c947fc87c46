#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace callvane {

// Puts the files of "Temp" over the program folder so that an end at any point (a failure,
// a kill, a power cut after the data reached the disk) leaves either the old files or the
// new ones, never a mix: a journal listing every file is written whole before anything is
// touched, each old file is copied aside before its new one is renamed over it, and a commit
// mark is made once all are in. Recover() then rolls back an install without the mark and
// finishes one with it; it can itself be cut short and run again.
//
// The user's own files (settings, the debug log, Update.cfg) are never replaced. Temp must
// hold only regular files and folders. One process at a time: the installer runs while no
// Callvane runs (it holds the instance lock), and Callvane recovers at start-up.
class FolderSwap {
 public:
  static constexpr const char* kJournal = "Update.journal";
  static constexpr const char* kCommitted = "Update.committed";
  static constexpr const char* kBackup = "Update.backup";
  static constexpr const char* kTemp = "Temp";

  explicit FolderSwap(std::filesystem::path folder);

  // Copies Temp over the folder. On failure everything is rolled back and error says why.
  bool Install(std::string& error);

  enum class Recovered { Nothing, RolledBack, Finished };
  // What an earlier install left: rolled back, finished, or nothing to do.
  Recovered Recover();

  // Called after each file is in place (relative name), for progress.
  std::function<void(const std::string&)> onReplaced;

 private:
  bool RollBack();
  void RemoveMarks();

  std::filesystem::path folder_;
};

}  // namespace callvane
