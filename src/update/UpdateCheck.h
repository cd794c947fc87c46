#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace callvane {

class Application;
struct Subsystems;

// The update check of the main window (after lookups, at most once a day) and of the About
// window (on demand), the hand-over file Update.cfg and the tidy-up after an installed update.
// All state lives in the settings file.
class UpdateCheck {
 public:
  explicit UpdateCheck(Application& app);

  // Connects the check, the menu item, the About window's link and the finish to the shell.
  void Wire(Subsystems& subsystems);

  // The main window's check: runs when more than 24 hour boundaries lie between the last
  // check and now; opens the download window for a newer version unless the user declined it.
  void CheckforUpdate();
  // The About window's check: no day rule; says so in a box when there is nothing new.
  void AboutCheckforUpdate();
  // Writes Update.cfg anew, then shows the download window.
  void mnuUpdateAvailable_Click();
  // At start-up after the updater ran: clears "Updating", hides the menu item, removes the updater.
  void FinishUpdate();

  // The download window, shown without waiting for it (set by the program's composition).
  std::function<void()> ShowDownload;

  // Fetches the version file; true when it names a newer version than the running one.
  bool NewerVersionOnServer();

  // The newest version as the update server names it ("1.1.54"), once a check found one.
  const std::string& newestVersion() const { return newest_; }
  // Why the last fetch of the version file failed; empty when it arrived.
  const std::string& fetchError() const { return fetchError_; }
  std::filesystem::path updateConfigPath() const;
  // The version file, the updater and the archive on the update server.
  std::string versionFileAddress() const;
  std::string updaterAddress() const;
  std::string archiveAddress() const;

  // The updater's file in the program folder, removed by FinishUpdate.
  static constexpr const char* kUpdaterFileName = "CallvaneUpdater.exe";

 private:
  void ReportClickFailure(const std::string& description, int statement) const;

  Application& app_;
  std::string newest_;
  std::string fetchError_;
};

}  // namespace callvane
