/*
 * Finds out whether the server names a newer version and hands the download over to another
 * window. Both checks go through NewerVersionOnServer; a newer version is noted in the settings,
 * and mnuUpdateAvailable_Click then writes Update.cfg before it calls ShowDownload. After an
 * installation, FinishUpdate settles the program folder first and only then clears the "Updating"
 * mark and removes what the update left behind.
 */
#include "update/UpdateCheck.h"

#include <fstream>
#include <system_error>

#include "app/Application.h"
#include "app/Version.h"
#include "platform/Clock.h"
#include "platform/DateTimeText.h"
#include "platform/Dialogs.h"
#include "platform/EventLoop.h"
#include "platform/InternetTransfer.h"
#include "update/FolderSwap.h"
#include "update/VersionText.h"

namespace callvane {

namespace {

// Serves both for a missing setting and for an unreadable one. It must stay in a form
// ParseDateTime accepts, because CheckforUpdate dereferences the parsed result without a test.
constexpr const char* kDefaultLastCheck = "01/04/2009 7:59:00 PM";

// The program folder as Update.cfg names it: a full path without a trailing separator.
std::string FolderText(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(folder, ec);
  if (ec) full = folder;
  // Normalising works on the text alone: "/opt/x/../callvane/" becomes "/opt/callvane/", and the
  // loop below then takes the last separator. A lone "/" is kept.
  std::string text = full.lexically_normal().string();
  while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  return text;
}

}  // namespace

UpdateCheck::UpdateCheck(Application& app) : app_(app) {}

// The callbacks hold this object's address, so it must stay in place for as long as they can be
// called.
void UpdateCheck::Wire(Subsystems& subsystems) {
  subsystems.CheckforUpdate = [this] { CheckforUpdate(); };
  subsystems.FinishUpdate = [this] { FinishUpdate(); };
  subsystems.mnuUpdateAvailable_Click = [this] { mnuUpdateAvailable_Click(); };
  subsystems.AboutCheckforUpdate = [this] { AboutCheckforUpdate(); };
}

std::filesystem::path UpdateCheck::updateConfigPath() const {
  return app_.settings.programFolder() / "Update.cfg";
}

std::string UpdateCheck::versionFileAddress() const {
  return app_.config.UpdateBase + "/files/Callvane.txt";
}
std::string UpdateCheck::updaterAddress() const {
  return app_.config.UpdateBase + "/files/" + kUpdaterFileName;
}
std::string UpdateCheck::archiveAddress() const {
  return app_.config.UpdateBase + "/files/Callvane.zip";
}

bool UpdateCheck::NewerVersionOnServer() {
  const std::string running = VersionComparisonForm(ProgramVersion());
  // A failed transfer brings no body, which names no version.
  const FetchResult fetched = app_.platform.inet.fetchText(versionFileAddress());
  // Overwritten by each fetch, so an error from an earlier try does not linger.
  fetchError_ = fetched.error;
  const std::string form = VersionComparisonForm(fetched.body);
  app_.log.TimedDebugWrite("CheckforUpdate Ver", form);
  if (!IsNewerVersion(form, running)) return false;
  // Only digits and dots are left once the form passed: safe to show as it stands.
  newest_.clear();
  // A body of "1.1.54" and a line end leaves "1.1.54". When no newer version is found, newest_
  // keeps its earlier value.
  for (char c : fetched.body)
    if ((c >= '0' && c <= '9') || c == '.') newest_ += c;
  return true;
}

void UpdateCheck::CheckforUpdate() {
  Settings& settings = app_.settings;
  const LocalDateTime now = app_.platform.clock.now();
  // A value that is no date counts as long ago: the check runs and writes a good one.
  const LocalDateTime last = ParseDateTime(settings.ReadIniValue("LastUpdateCheck", kDefaultLastCheck))
                                 .value_or(*ParseDateTime(kDefaultLastCheck));
  const long long hours = HourBoundariesBetween(last, now);
  app_.log.TimedDebugWrite("Start CheckforUpdate ", std::to_string(hours));

  // Clock hours crossed, not hours elapsed: from 10:59 to 11:01 the next day is 25 and the check
  // runs; from 10:00 to 10:59 the next day is 24 and it does not.
  if (hours > 24) {
    // Read only when a check is due: this runs after every lookup.
    const bool asked = SettingAsBool(settings.ReadIniValue("AskedAboutUpdate", "False"));
    if (NewerVersionOnServer()) {
      settings.WriteIniValue("UpdateAvailable", "True");
      // The clock is read again, so the time noted is that after the fetch. It is stored before
      // the download window can open.
      settings.WriteIniValue("LastUpdateCheck", FormatDateTime(app_.platform.clock.now()));
      if (!asked) mnuUpdateAvailable_Click();
    } else {
      // With no newer version the earlier answer is forgotten, so the next new version opens the
      // window again. A failed fetch takes this branch too, and the next try then waits its full
      // time.
      settings.WriteIniValue("AskedAboutUpdate", "False");
      settings.WriteIniValue("UpdateAvailable", "False");
      settings.WriteIniValue("LastUpdateCheck", FormatDateTime(app_.platform.clock.now()));
    }
  }
  app_.log.TimedDebugWrite("End CheckforUpdate ", "");
}

// Ignores "AskedAboutUpdate", since the user asked just now, and leaves "LastUpdateCheck" alone,
// so the main window's check keeps its own rhythm.
void UpdateCheck::AboutCheckforUpdate() {
  if (NewerVersionOnServer()) {
    app_.settings.WriteIniValue("UpdateAvailable", "True");
    mnuUpdateAvailable_Click();
  } else {
    app_.platform.dialogs.messageBox("No New Updates available.", Dialogs::Buttons::Ok, Dialogs::Icon::None,
                                     kProgramTitle);
  }
}

// The number tells which step failed: 2 is removing the old Update.cfg, 3 is writing the new one.
void UpdateCheck::ReportClickFailure(const std::string& description, int statement) const {
  app_.platform.dialogs.messageBox(
      description + " Callvane.wndCallvane.mnuUpdateAvailable_Click " + std::to_string(statement),
      Dialogs::Buttons::Ok, Dialogs::Icon::None, kProgramTitle);
}

void UpdateCheck::mnuUpdateAvailable_Click() {
  const std::filesystem::path path = updateConfigPath();
  std::error_code ec;
  // Replaced whole, never appended to.
  if (std::filesystem::exists(path, ec)) {
    std::filesystem::remove(path, ec);
    if (ec) ReportClickFailure(ec.message(), 2);
  }
  {
    // These are the lines UpdateConfig::Parse reads: one it skips, the folder, the file count and
    // the addresses. The "2" must match the number of addresses that follow.
    const std::string text = app_.state.SearchString + "\r\n" + FolderText(app_.settings.programFolder()) +
                             "\r\n2\r\n" + updaterAddress() + "\r\n" + archiveAddress() + "\r\n";
    // Binary mode keeps each CR LF as written; text mode on Windows would add a second CR.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closed by hand because the last bytes may reach the disk only now; a failure then still
    // shows in the test below.
    if (out) out.close();
    if (!out) ReportClickFailure("Cannot write " + path.string(), 3);
  }
  // An empty std::function would throw when called. The stream is closed by now, so the window can
  // read the whole file.
  if (ShowDownload) ShowDownload();
}

void UpdateCheck::FinishUpdate() {
  // An installer stopped half-way is rolled back (or finished) before anything else.
  const FolderSwap::Recovered recovered = FolderSwap(app_.settings.programFolder()).Recover();
  if (recovered != FolderSwap::Recovered::Nothing)
    app_.log.TimedDebugWrite("FinishUpdate recovered -> ",
                             recovered == FolderSwap::Recovered::Finished ? "finished" : "rolled back");
  // Cleared only after Recover has returned, so a start broken off during the recovery still finds
  // the mark set.
  app_.settings.WriteIniValue("Updating", "False");
  app_.main.view().setVisible(MainControl::mnuUpdateAvailable, false);
  // With an error_code, a locked file does not throw during start-up. A Temp folder that cannot be
  // removed is passed over: the next call sets ec anew.
  std::error_code ec;
  // The unpacked files served their turn.
  std::filesystem::remove_all(app_.settings.programFolder() / FolderSwap::kTemp, ec);
  // Missing or still running: stop here, start-up goes on.
  if (!std::filesystem::remove(app_.settings.programFolder() / kUpdaterFileName, ec) || ec) return;
  // Reached only when the updater's file was there and has been deleted.
  app_.platform.loop.sleep(std::chrono::milliseconds(1000));
}

}  // namespace callvane
