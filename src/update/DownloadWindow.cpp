/*
 * Takes an update from the user's consent to a running installer, on one thread that pumps events
 * while it waits. An OK click leads to StartDownloading, which downloads, verifies and, for an
 * archive, unpacks one file before it turns to the next; the first failure ends the run through
 * Finish. Transfer errors arrive by callback during a wait and set transferFailed_, which
 * DownloadFile reads once the wait is over. VerifyFile records names in verified_, and
 * StartInstaller starts the installer only if its name is there, so verification must come first.
 */
#include "update/DownloadWindow.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <system_error>

#include "app/Application.h"
#include "app/Step.h"
#include "app/Version.h"
#include "platform/Dialogs.h"
#include "platform/EventLoop.h"
#include "platform/InternetTransfer.h"
#include "platform/ProgramFiles.h"
#include "platform/ProgramStarter.h"
#include "platform/WindowSystem.h"
#include "update/DownloadTexts.h"
#include "update/Minisign.h"
#include "update/UpdateCheck.h"
#include "update/VerifiedFile.h"
#include "update/cZip.h"

namespace callvane {

namespace {

using D = DownloadControl;
using namespace download_text;

struct ControlDesign {
  D control;
  Rect place;
  const char* caption;
};

// The window opens 1800 high, which leaves out Status (top 1680, height 1215, so down to 2895). It
// comes into full view when a download starts and the window grows to kDownloadingHeight.
constexpr ControlDesign kControls[] = {
    {D::lblClickOK, {240, 120, 5655, 495}, ""},
    {D::cmdDownloadUpdates0, {1440, 720, 1215, 375}, "OK"},
    {D::cmdDownloadUpdates1, {3480, 720, 1215, 375}, "Cancel"},
    {D::ProgressBar1, {240, 1320, 5655, 255}, ""},
    {D::Status, {240, 1680, 5655, 1215}, ""},
};

// A name the update server gives a file: plain, inside the program folder, and never one of
// the program's own settings or log files.
bool UsableFileName(const std::string& name) {
  // An address that ends in "/" gives an empty name and is refused here. The test for a leading
  // dot also rules out "." and "..".
  if (name.empty() || name.front() == '.' || name.size() > 255) return false;
  for (char c : name) {
    // Only these characters pass, so a name cannot hold a slash, backslash or colon, and folder()
    // / name stays directly inside the program folder.
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    if (!plain) return false;
  }
  for (const char* own : {"Callvane.ini", "CallvaneExtended.ini", "CallvaneDebugLog.txt", "Update.cfg"})
    if (name == own) return false;
  return true;
}

}  // namespace

DownloadWindow::DownloadWindow(Application& app, DownloadView& view, Tools tools)
    : app_(app), view_(view), tools_(tools) {
  view_.setEvents(this);
  UnloadAllForms = [this] { app_.forms.UnloadAllForms(); };
  // The callback holds this, so the transfer control must not report a state after the window
  // object is gone.
  tools_.inet.onStateChanged = [this](InternetTransfer::State state) { Inet1_StateChanged(state); };
}

std::filesystem::path DownloadWindow::folder() const {
  return app_.settings.programFolder();
}

bool DownloadWindow::loaded() const {
  // Being loaded means being in the application's form list; there is no second flag that could
  // disagree with it.
  return app_.forms.contains(*this);
}

void DownloadWindow::Show() {
  // Showing a loaded window again only raises it: a reload would reset the outcome and the
  // verified names under a download that is still pumping events.
  if (!loaded()) Form_Load();
  view_.setWindowVisible(true);
  view_.bringToTop();
}

void DownloadWindow::Form_Load() {
  app_.forms.add(*this);
  outcome_ = Outcome::Open;
  view_.setWindowGeometry(kDesignGeometry);
  view_.setBorderStyle(BorderStyle::FixedSingle);
  for (const ControlDesign& d : kControls) {
    view_.setGeometry(d.control, d.place);
    view_.setText(d.control, d.caption);
  }
  view_.setText(D::lblClickOK, kPrompt);
  Rect r = view_.windowGeometry();
  r.height = kDesignGeometry.height;
  view_.setWindowGeometry(r);
  view_.setCaption(kPromptCaption);
  view_.setVisible(D::ProgressBar1, false);
  FailedDownload = false;
  transferFailed_ = false;
  // Names verified in an earlier run must not let StartInstaller accept a file this run has not
  // checked.
  verified_.clear();
  view_.setText(D::Status, "");
  const FileText cfg = ReadProgramFile(folder() / "Update.cfg");
  // Without a readable file the window shows with nothing to fetch.
  if (!cfg.read()) return;
  config_ = UpdateConfig::Parse(cfg.text);
  app_.platform.loop.doEvents();
  if (!config_.complete) return;
  Step([&] {
    // The view measures in twips and SetTopMostWindow is given pixels. At 96 DPI a pixel is 15
    // twips, so a width of 6210 becomes 414.
    const Rect g = view_.windowGeometry();
    app_.main.SetTopMostWindow(
        true, view_,
        {TwipsToPixels(g.left), TwipsToPixels(g.top), TwipsToPixels(g.width), TwipsToPixels(g.height)});
  });
}

void DownloadWindow::Unload() {
  // The user can close the window while a download pumps events; the Finish that follows then
  // calls Unload a second time and stops here.
  if (!loaded()) return;
  tools_.inet.cancel();
  view_.setWindowVisible(false);
  app_.forms.remove(*this);
}

void DownloadWindow::Form_SysCommand(std::uintptr_t command) {
  // Windows uses the low four bits of a system command itself, so they are masked off first:
  // 0xF063 becomes 0xF060, which is SC_CLOSE.
  if ((command & 0xFFF0) == SC_CLOSE) Unload();
}

void DownloadWindow::OnControl(DownloadControl c, ControlEvent e) {
  if (e != ControlEvent::Click) return;
  if (c == D::cmdDownloadUpdates0) cmdDownloadUpdates_Click(0);
  if (c == D::cmdDownloadUpdates1) cmdDownloadUpdates_Click(1);
}

void DownloadWindow::cmdDownloadUpdates_Click(int index) {
  // Once an outcome is settled, later clicks do nothing until Form_Load opens the question again.
  if (outcome_ != Outcome::Open) return;
  if (index == 1) {
    app_.settings.WriteIniValue("AskedAboutUpdate", "True");
    app_.main.view().setVisible(MainControl::mnuUpdateAvailable, true);
    Finish(Outcome::Declined);
    return;
  }
  Rect r = view_.windowGeometry();
  r.height = kDownloadingHeight;
  view_.setWindowGeometry(r);
  view_.setCaption(kBusyCaption);
  // outcome_ stays Open during the download, so it does not block a second click. The disabled
  // buttons do: otherwise an OK click handled inside doEvents would start a nested download.
  view_.setEnabled(D::cmdDownloadUpdates0, false);
  view_.setEnabled(D::cmdDownloadUpdates1, false);
  StartDownloading();
}

void DownloadWindow::Log(const std::string& line) {
  // The Status control's text is the log itself; no other copy is kept, and Form_Load empties it.
  view_.setText(D::Status, view_.text(D::Status) + line + "\r\n");
}

// Tells the user and the debug log, but does not end the run: the caller still has to return its
// failure so that Finish is reached.
void DownloadWindow::Refuse(const std::string& message) {
  app_.log.TimedDebugWrite("frmDownload refused -> ", message);
  app_.platform.dialogs.messageBox(message, Dialogs::Buttons::Ok, Dialogs::Icon::Exclamation, kProgramTitle);
}

void DownloadWindow::Finish(Outcome outcome) {
  // Set before any window closes, so code that runs during the unloading already reads the final
  // outcome.
  outcome_ = outcome;
  if (outcome == Outcome::Installing) {
    // This window is in the application's form list too, so the default UnloadAllForms covers it
    // and Unload is not called here.
    Subsystems::Call(UnloadAllForms);
    return;
  }
  Unload();
}

void DownloadWindow::StartDownloading() {
  view_.setText(D::ProgressBar1, "0");
  view_.setVisible(D::ProgressBar1, true);
  // Without a usable key nothing can be verified: fetch nothing.
  if (!ParseMinisignPublicKey(app_.config.UpdatePublisherKey)) {
    Refuse(std::string("No update can be installed: the publisher's key (UpdatePublisherKey) is missing "
                       "or malformed. ") +
           kNothingInstalled);
    Finish(Outcome::Failed);
    return;
  }
  bool failed = false;
  // Addresses count from 1: with two files, entries 1 and 2 are read and entry 0 is not. With no
  // files the loop is skipped, and StartInstaller then refuses because verified_ is empty.
  for (int i = 1; i <= config_.NumofFiles && !failed; ++i) {
    app_.platform.loop.doEvents();
    const std::string url = config_.DownloadUrls[static_cast<std::size_t>(i)];
    const std::string name = GetFilename(url);
    if (!UsableFileName(name)) {
      Refuse("The update names a file Callvane will not write: \"" + name + "\". " + kNothingInstalled);
      failed = true;
      break;
    }
    Log("Downloading: " + url);
    const std::filesystem::path path = folder() / name;
    if (!DownloadFile(url, path)) {
      // FailedDownload is set for a 404 alone, so other failures do not claim that the file is
      // missing.
      if (FailedDownload)
        app_.platform.dialogs.messageBox(name + " is missing on the server! Please notify " +
                                             app_.config.MakerContactName +
                                             " of this so it can be taken care of.",
                                         Dialogs::Buttons::Ok, Dialogs::Icon::Critical, kMissingTitle);
      failed = true;
      break;
    }
    // Checked before anything is unpacked or started.
    if (!VerifyFile(path, url)) {
      failed = true;
      break;
    }
    if (path.string().ends_with(".zip") || path.string().ends_with(".ZIP")) {
      Log("UnZipping: " + path.string());
      if (!UnpackArchive(path)) failed = true;
    }
  }
  if (failed) {
    Finish(Outcome::Failed);
    return;
  }
  // Reached only when each listed file was downloaded and verified and its archive, if it was one,
  // unpacked; the installer is not started on part of an update.
  view_.setVisible(D::ProgressBar1, false);
  if (!StartInstaller()) {
    Finish(Outcome::Failed);
    return;
  }
  Finish(Outcome::Installing);
}

void DownloadWindow::WaitForTransfer() {
  // The loop also ends when the program is quitting, with the transfer possibly still running.
  // Callers therefore ask stillExecuting() again and cancel.
  while (tools_.inet.stillExecuting() && !app_.platform.loop.quitting()) {
    app_.platform.loop.doEvents();
    // Asked again because doEvents may have completed the transfer; a finished one should not cost
    // another 10 ms.
    if (tools_.inet.stillExecuting()) app_.platform.loop.sleep(std::chrono::milliseconds(10));
  }
}

void DownloadWindow::Inet1_StateChanged(int state) {
  if (state != InternetTransfer::icError) return;
  // Set before either message box, so DownloadFile sees the failure whichever branch is taken.
  transferFailed_ = true;
  const std::string info = tools_.inet.responseInfo();
  if (tools_.inet.responseCode() == 80) {
    app_.platform.dialogs.messageBox("File Exists! Please specify new destination", Dialogs::Buttons::Ok,
                                     Dialogs::Icon::None, kProgramTitle);
    return;
  }
  app_.platform.dialogs.messageBox(info == "Response too large" ? std::string(kTooLarge) : info,
                                   Dialogs::Buttons::Ok, Dialogs::Icon::None, kTransferFailedTitle);
}

bool DownloadWindow::DownloadFile(const std::string& strUrl, const std::filesystem::path& strDestination) {
  app_.platform.loop.doEvents();
  tools_.inet.setUrl(strUrl);
  transferFailed_ = false;
  // The range starts at byte 0 and has no end, so it asks for the whole file. A server that
  // honours it answers 206 instead of 200, which is why both are accepted below.
  tools_.inet.execute("", "GET", "", "Range: bytes=0-\r\n");
  WaitForTransfer();
  // Ended early (the program is closing): nothing of it is kept.
  if (tools_.inet.stillExecuting()) {
    tools_.inet.cancel();
    return false;
  }
  if (transferFailed_ || !tools_.inet.responseInfo().empty()) {
    // Nothing of a failed transfer is kept (the box came with the error state).
    Log("Source: transfer failed");
    return false;
  }
  const std::string headers = tools_.inet.getHeader();
  const std::size_t at = headers.find("404 Not Found");
  // In "HTTP/1.1 404 Not Found" the text is found at position 9. A match at position 0 has nothing
  // before it and is not counted as a status line.
  if (at != std::string::npos && at >= 1) {
    Log("Source: File Not Found");
    FailedDownload = true;
    return false;
  }
  const long status = tools_.inet.responseCode();
  if (status != 200 && status != 206) {
    Log("Source: HTTP status " + std::to_string(status));
    app_.platform.dialogs.messageBox(
        "The update server answered " + std::to_string(status) + " for " + strUrl, Dialogs::Buttons::Ok,
        Dialogs::Icon::None, kTransferFailedTitle);
    return false;
  }
  double size = 0;
  try {
    // The length serves only the percentage. std::stod throws when the header is absent or not a
    // number; size is then 0 and the bar stays at 0.
    size = std::stod(tools_.inet.getHeader("Content-Length"));
  } catch (const std::exception&) {
    size = 0;
  }
  // Written beside the destination and renamed only when whole.
  const std::filesystem::path part = strDestination.string() + ".part";
  std::error_code ec;
  std::filesystem::remove(part, ec);
  std::uint64_t written = 0;
  bool ok = true;
  {
    // The inner scope closes the stream before the rename or removal below, since Windows normally
    // refuses both for an open file.
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    ok = static_cast<bool>(out);
    while (ok) {
      const std::string chunk = tools_.inet.getChunk(kChunkBytes);
      if (chunk.empty()) break;
      // Counted before the write, so the chunk that crosses the limit does not reach the disk.
      written += chunk.size();
      if (written > maxDownloadBytes) {
        app_.platform.dialogs.messageBox(kTooLarge, Dialogs::Buttons::Ok, Dialogs::Icon::None,
                                         kTransferFailedTitle);
        ok = false;
        break;
      }
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      ok = static_cast<bool>(out);
      // With 65536 of 200000 bytes written this is 32.768, rounded to 33. The clamp keeps the bar
      // at 100 if more arrives than the header announced.
      const double percent = size > 0 ? std::round(static_cast<double>(written) / size * 100.0) : 0.0;
      DownloadProgress(std::to_string(static_cast<int>(std::clamp(percent, 0.0, 100.0))));
      app_.platform.loop.doEvents();
    }
    // Closing flushes what is still buffered, so a full disk may show only now; the stream is
    // tested again afterwards.
    if (ok) out.close();
    ok = ok && static_cast<bool>(out);
  }
  // The rename resets ec, so an error left by the earlier removal of an old part file does not
  // count as a failure here.
  if (ok) std::filesystem::rename(part, strDestination, ec);
  if (!ok || ec) {
    std::filesystem::remove(part, ec);
    Log("Source: " + strDestination.filename().string() + " could not be written");
    return false;
  }
  Log("Download Complete!");
  Log("Writing: " + strDestination.string() + " -  " + std::to_string(written) + " bytes");
  return true;
}

void DownloadWindow::DownloadProgress(const std::string& intPercent) {
  view_.setText(D::ProgressBar1, intPercent);
}

std::string DownloadWindow::GetFilename(const std::string& strUrl) {
  // "files/setup.zip" gives "setup.zip". A query after the name stays in the result, and
  // UsableFileName then refuses its "?".
  const std::size_t slash = strUrl.rfind('/');
  return slash == std::string::npos ? strUrl : strUrl.substr(slash + 1);
}

std::optional<std::string> DownloadWindow::FetchSignature(const std::string& url) {
  transferFailed_ = false;
  // A missing signature is said by the verification, not by a transfer box.
  auto handler = std::move(tools_.inet.onStateChanged);
  // A moved-from std::function has an unspecified value, so it is emptied explicitly to keep the
  // error box silent.
  tools_.inet.onStateChanged = nullptr;
  tools_.inet.execute(url, "GET", "", "");
  WaitForTransfer();
  // Put back before any return; otherwise the next DownloadFile would not hear of transfer errors.
  tools_.inet.onStateChanged = std::move(handler);
  if (tools_.inet.stillExecuting()) {
    tools_.inet.cancel();
    return std::nullopt;
  }
  if (!tools_.inet.responseInfo().empty() || tools_.inet.responseCode() != 200) return std::nullopt;
  std::string text;
  // A text of exactly 4096 bytes gets one more read, which finds the end, and is accepted. One
  // more byte makes 4097, which ends the loop and is refused below.
  while (text.size() <= kMaxSignatureBytes) {
    const std::string chunk = tools_.inet.getChunk(kMaxSignatureBytes);
    if (chunk.empty()) break;
    text += chunk;
  }
  if (text.size() > kMaxSignatureBytes) return std::nullopt;
  return text;
}

bool DownloadWindow::VerifyFile(const std::filesystem::path& file, const std::string& url) {
  const std::optional<std::string> signature = FetchSignature(url + ".minisig");
  if (!signature) {
    std::error_code ec;
    // The download already has its final name in the program folder, so it is removed rather than
    // left there unverified.
    std::filesystem::remove(file, ec);
    Log("Verifying: " + file.filename().string() + ": no signature");
    Refuse(std::string(kNotVerified) + ": " + file.filename().string() + " has no signature on the server. " +
           kNothingInstalled);
    return false;
  }
  const VerifyOutcome outcome =
      VerifyDownloadedFile(tools_.verifier, app_.config.UpdatePublisherKey, file, *signature);
  if (!outcome.verified) {
    Log("Verifying: " + file.filename().string() + ": refused");
    Refuse(outcome.message + " " + kNothingInstalled);
    return false;
  }
  Log("Verified: " + file.filename().string());
  // This is the entry StartInstaller looks for; a file that is merely present in the folder does
  // not count.
  verified_.insert(file.filename().string());
  return true;
}

bool DownloadWindow::UnpackArchive(const std::filesystem::path& archive) {
  const std::filesystem::path temp = folder() / "Temp";
  std::error_code ec;
  // Only this archive's files may reach the installer.
  std::filesystem::remove_all(temp, ec);
  std::string problem;
  cZip zip(tools_.files, tools_.folders);
  // Bounds what a small archive can expand to: with the default of 200 MiB per download, 800 MiB.
  zip.setOutputLimit(maxDownloadBytes * 4);
  zip.Error = [&problem](std::int32_t, const std::string& error) {
    // Keeps the first error, which is nearest the cause; later reports do not overwrite it.
    if (problem.empty()) problem = error;
  };
  bool ok = false;
  try {
    ok = zip.Init(archive.string()) && zip.Unzip(temp.string());
  } catch (const std::exception& e) {
    problem = e.what();
  }
  // Both are needed: an error reported through the callback fails the archive even if Unzip
  // returned true.
  if (ok && problem.empty()) return true;
  // A half-unpacked folder must not be left for an installer to take as a new version.
  std::filesystem::remove_all(temp, ec);
  Log("UnZipping: failed");
  Refuse("The update archive could not be unpacked: " + (problem.empty() ? zip.LastError() : problem) + ". " +
         kNothingInstalled);
  return false;
}

bool DownloadWindow::StartInstaller() {
  const std::string name = UpdateCheck::kUpdaterFileName;
  if (verified_.count(name) == 0) {
    Refuse(std::string("The update brought no installer (") + name + "). " + kNothingInstalled);
    return false;
  }
  std::vector<std::string> args{"--home", folder().string()};
  args.insert(args.end(), installerArguments.begin(), installerArguments.end());
  if (!tools_.starter.start(folder() / name, args, installerWorkingFolder)) {
    Refuse("The installer " + name + " could not be started. " + kNothingInstalled);
    return false;
  }
  Log("Started: " + name);
  // A steady clock keeps the limit right when the system time is changed during the wait.
  const auto until = std::chrono::steady_clock::now() + kUpdaterWindowWait;
  // The program closes only after this returns true, so the user is not left with neither window
  // if the installer fails to appear.
  while (app_.platform.windows.findWindow(kUpdaterWindowTitle) == 0) {
    if (std::chrono::steady_clock::now() > until || app_.platform.loop.quitting()) {
      Refuse("The installer did not show its window within " + std::to_string(kUpdaterWindowWait.count()) +
             " seconds; Callvane keeps running.");
      return false;
    }
    app_.platform.loop.doEvents();
    app_.platform.loop.sleep(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace callvane
