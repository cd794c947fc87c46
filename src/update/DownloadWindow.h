#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/FormView.h"
#include "app/Forms.h"
#include "update/UpdateConfig.h"

namespace callvane {

class Application;
class InternetTransfer;
class MappedFile;
class OutputFolders;
class ProgramStarter;
class SignatureVerifier;

// The controls of the download window. cmdDownloadUpdates is a pair: index 0 "OK", 1 "Cancel".
// The progress bar's value (0 to 100) is its text.
enum class DownloadControl { lblClickOK, cmdDownloadUpdates0, cmdDownloadUpdates1, Status, ProgressBar1 };

using DownloadView = FormView<DownloadControl>;

// frmDownload: asks for consent, then fetches the files Update.cfg names into the program
// folder, checks each against its detached signature before it is used, unpacks the archive
// into "Temp", starts the installer, waits (bounded) for its window and closes the program.
//
// A download goes to a temporary name and is renamed only when it arrived whole and within
// kMaxDownloadBytes; anything less leaves no file. A file whose signature is missing or wrong
// is deleted and nothing is started. UI thread only; the waits pump events.
class DownloadWindow : public Form, public FormEvents<DownloadControl> {
 public:
  // The ports the window uses besides the application's: its own transfer control, the
  // signature check, the program starter and the ZIP reader's file access.
  struct Tools {
    InternetTransfer& inet;
    const SignatureVerifier& verifier;
    ProgramStarter& starter;
    MappedFile& files;
    OutputFolders& folders;
  };

  enum class Outcome { Open, Declined, Failed, Installing };

  static constexpr std::uint64_t kMaxDownloadBytes = 200ull * 1024 * 1024;
  static constexpr std::size_t kMaxSignatureBytes = 4096;
  static constexpr std::size_t kChunkBytes = 64 * 1024;
  static constexpr std::chrono::seconds kUpdaterWindowWait{60};
  static constexpr const char* kUpdaterWindowTitle = "CallvaneUpdater";
  static constexpr Rect kDesignGeometry{2880, 2160, 6210, 1800};
  static constexpr int kDownloadingHeight = 3615;

  DownloadWindow(Application& app, DownloadView& view, Tools tools);

  // Loads the window when it is not loaded, then shows it (without waiting).
  void Show();
  bool loaded() const;
  std::string formName() const override { return "frmDownload"; }
  void Unload() override;
  Outcome outcome() const { return outcome_; }

  void cmdDownloadUpdates_Click(int index);
  void StartDownloading();
  // Fetches one address into one file; false when nothing usable arrived.
  bool DownloadFile(const std::string& strUrl, const std::filesystem::path& strDestination);
  void DownloadProgress(const std::string& intPercent);
  // Everything after the last "/" (the whole address when it has none).
  static std::string GetFilename(const std::string& strUrl);

  // A download larger than this is refused and leaves nothing.
  std::uint64_t maxDownloadBytes = kMaxDownloadBytes;
  // Extra arguments for the installer after "--home FOLDER" (set by the composition).
  std::vector<std::string> installerArguments;
  // Where the installer (and the Callvane it starts again) runs; empty: this program's folder.
  // Lookup.dat goes to that folder.
  std::filesystem::path installerWorkingFolder;
  // Closes every window of the program; the main window's UnloadAllForms unless replaced.
  std::function<void()> UnloadAllForms;

  void OnControl(DownloadControl c, ControlEvent e) override;
  void Form_MouseMove() override {}
  void Form_Resize() override {}
  void Form_SysCommand(std::uintptr_t command) override;
  void Form_ShowWindow(bool) override {}

 private:
  void Form_Load();
  void Inet1_StateChanged(int state);
  void Log(const std::string& line);
  void Refuse(const std::string& message);
  void Finish(Outcome outcome);
  // Waits, pumping events, while the transfer runs.
  void WaitForTransfer();
  std::optional<std::string> FetchSignature(const std::string& url);
  bool VerifyFile(const std::filesystem::path& file, const std::string& url);
  bool UnpackArchive(const std::filesystem::path& archive);
  bool StartInstaller();
  std::filesystem::path folder() const;

  Application& app_;
  DownloadView& view_;
  Tools tools_;
  UpdateConfig config_;
  bool FailedDownload = false;
  bool transferFailed_ = false;
  std::set<std::string> verified_;
  Outcome outcome_ = Outcome::Open;
};

}  // namespace callvane
