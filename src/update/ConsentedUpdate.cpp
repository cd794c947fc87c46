/*
 * Carries out an update asked for on the command line, reports each result on err and returns the
 * exit status. It stops early when there is nothing newer or this copy cannot update itself.
 * Otherwise it sets its callbacks on update and download, then starts the work through the menu's
 * click handler and judges it by download.outcome().
 */
#include "update/ConsentedUpdate.h"

#include <ostream>

#include "app/Application.h"
#include "app/ExitStatus.h"
#include "app/Version.h"
#include "update/DownloadWindow.h"
#include "update/UpdateCheck.h"

namespace callvane {

int RunConsentedUpdate(Application& app, UpdateCheck& update, DownloadWindow& download,
                       const std::vector<std::string>& installer_arguments, const ConsentedUpdate& how,
                       std::ostream& err) {
  const std::string& name = how.program_name;
  app.log.Debug = SettingAsBool(app.settings.ReadIniValue("Debug", "False"));
  if (!update.NewerVersionOnServer()) {
    // A false answer also covers a failed query; only fetchError tells it from being up to date.
    if (!update.fetchError().empty()) {
      err << name << ": the update server " << app.config.UpdateBase
          << " could not be asked: " << update.fetchError() << "\n";
      return kExitUnavailable;
    }
    err << name << ": No New Updates available. (this is " << ProgramVersion() << ")\n";
    return kExitOk;
  }
  app.settings.WriteIniValue("UpdateAvailable", "True");
  // Called without a test, so it must be set; before_download may be empty.
  const std::string why_not = how.why_not_self_updating();
  if (!why_not.empty()) {
    err << name << ": Callvane " << update.newestVersion() << " is available (this is " << ProgramVersion()
        << "). " << why_not << " Nothing was downloaded.\n";
    return kExitOk;
  }
  err << name << ": updating to Callvane " << update.newestVersion() << " (this is " << ProgramVersion()
      << ")\n";
  download.installerArguments = installer_arguments;
  WindowSystem& windows = app.platform.windows;
  if (how.before_download) how.before_download(windows.findWindow(MainWindow::kCaption));
  // The copy that runs, if any, closes once the installer is up; so does this one.
  download.UnloadAllForms = [&windows, &download] {
    // Looked up again, as the running copy may have closed or started since before_download.
    const WindowHandle running = windows.findWindow(MainWindow::kCaption);
    // Posted, not sent, so this does not wait for the other program.
    if (running != 0) windows.postMessage(running, WM_SYSCOMMAND, SC_CLOSE, 0);
    download.Unload();
  };
  // Consent was given on the command line.
  update.ShowDownload = [&download] {
    download.Show();
    download.cmdDownloadUpdates_Click(0);
  };
  update.mnuUpdateAvailable_Click();
  // Read as soon as the click returns; any outcome but Installing counts as not installed.
  if (download.outcome() != DownloadWindow::Outcome::Installing) {
    err << name << ": the update was not installed.\n";
    return kExitUnavailable;
  }
  err << name << ": the installer has taken over; Callvane starts again when it is done.\n";
  return kExitOk;
}

}  // namespace callvane
