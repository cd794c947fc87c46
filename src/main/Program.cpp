#include "main/Program.h"

#include <ostream>
#include <string>

#include "app/ExitStatus.h"
#include "app/HeadlessCredentials.h"
#include "app/LookupSubsystems.h"
#include "app/StoredSecret.h"
#include "app/Version.h"
#include "main/PosixPorts.h"
#include "platform/BlankWebBrowser.h"
#include "platform/Dialogs.h"
#include "platform/ProgramFiles.h"
#include "platform/WindowSystem.h"
#include "platform/headless/GumboWebBrowser.h"
#include "platform/headless/HeadlessDialogs.h"
#include "platform/headless/HeadlessDownloadView.h"
#include "platform/headless/HeadlessEventLoop.h"
#include "platform/headless/HeadlessExtendedView.h"
#include "platform/posix/InstallFolder.h"
#include "platform/posix/PosixMappedFile.h"
#include "platform/posix/PosixOutputFolders.h"
#include "platform/posix/PosixProgramStarter.h"
#include "platform/posix/PosixShell.h"
#include "platform/posix/SodiumSignatureVerifier.h"
#include "update/ConsentedUpdate.h"
#include "update/DownloadWindow.h"
#include "update/UpdateCheck.h"

namespace callvane {

namespace {

// A path as a shell reads it back whole.
std::string ShellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

struct Program::Ports {
  explicit Ports(std::ostream& err) : dialogs(err), posix(loop, err) {}
  HeadlessEventLoop loop;
  HeadlessDialogs dialogs;
  PosixShell shell;
  PosixPorts posix;
  // Pages are read without being shown, in the shared site session.
  GumboWebBrowser browser{loop, posix.web_session};
  // The extended window has nowhere to show pages.
  BlankWebBrowser extended_browser;
  // The download window's own transfer, bounded for an update's files.
  CurlInternetTransfer download_inet{loop, TransferLimits{std::chrono::seconds(15), std::chrono::minutes(30),
                                                          DownloadWindow::kMaxDownloadBytes}};
  SodiumSignatureVerifier verifier;
  PosixProgramStarter starter;
  PosixMappedFile files;
  PosixOutputFolders folders;
};

// The subsystems built on the application shell.
struct Program::Components {
  Components(Application& app, Ports& ports, std::ostream& err)
      : core(app,
             {&ports.posix.web_inet, &extended_view, &ports.extended_browser, &ports.posix.extended_inet}),
        credentials(app),
        update(app),
        download_view(err),
        download(app, download_view,
                 {ports.download_inet, ports.verifier, ports.starter, ports.files, ports.folders}) {
    credentials.Wire(app.subsystems);
    update.Wire(app.subsystems);
  }
  // The extended information window, without a display: its pages are written all the same.
  HeadlessExtendedView extended_view;
  LookupSubsystems core;
  // Without windows, the setup panels' part: --configure and the settings file.
  HeadlessCredentials credentials;
  // Update check and hand-over file; the download window.
  UpdateCheck update;
  HeadlessDownloadView download_view;
  DownloadWindow download;
};

Program::Program(const std::filesystem::path& program_folder, std::ostream& err)
    : ports_(std::make_unique<Ports>(err)),
      platform_{ports_->loop,          ports_->posix.clock,     ports_->dialogs,
                ports_->shell,         ports_->posix.protector, ports_->posix.registry,
                ports_->posix.windows, ports_->posix.instance,  ports_->posix.xml,
                ports_->posix.inet,    ports_->browser},
      app_(platform_, program_folder, view_),
      components_(std::make_unique<Components>(app_, *ports_, err)),
      err_(err) {
  ports_->posix.ReportLinkTrouble(app_, err);
  // Without windows nothing is downloaded unasked: the news and the command that installs it,
  // once a run.
  components_->update.ShowDownload = [this, &err, told = false]() mutable {
    if (told) return;
    told = true;
    const std::string why_not = WhyNotSelfUpdating(app_.settings.programFolder());
    const std::string news =
        "Callvane " + components_->update.newestVersion() + " is available (this is " + ProgramVersion() +
        "). " +
        (why_not.empty() ? "To install it run: callvane --home " +
                               ShellQuoted(app_.settings.programFolder().string()) + " --update"
                         : why_not);
    err << "callvane: " << news << "\n";
    if (app_.log.Debug) app_.log.DebugWrite("Update available -> ", news);
  };
}

Program::~Program() = default;

namespace {

// The stored password of the type cannot be opened by this account.
bool PasswordUnopenable(Application& app, const std::string& type) {
  const std::string stored = app.settings.ReadIniValue(type + "Password", "Not Set");
  return stored != "Not Set" && IsUnopenableProtectedForm(app.platform.protector, stored);
}

std::string UnopenableText(Application& app, const std::string& type) {
  return "the stored " + type +
         " password cannot be opened on this account (it was stored by another user, or the key it "
         "was sealed with is gone). Store it again with: " +
         ConfigureCommandLine(app.settings.programFolder(), type);
}

}  // namespace

int Program::run() {
  if (app_.main.Form_Load() == MainWindow::LoadResult::AlreadyRunning) return kExitAlreadyRunning;
  const std::string type = app_.state.LookupType;
  if (type == "XML" || type == "HTTP") {
    if (PasswordUnopenable(app_, type)) err_ << "callvane: " << UnopenableText(app_, type) << "\n";
  } else {
    components_->credentials.TellNotConfigured();
  }
  // The lookup timeout closes the program: an end by error.
  auto timeout = app_.subsystems.LookupTimeout;
  app_.subsystems.LookupTimeout = [this, timeout] {
    timed_out_ = true;
    Subsystems::Call(timeout);
  };

  ports_->loop.run();

  if (components_->core.xml_session.XMLServiceError) {
    if (PasswordUnopenable(app_, "XML")) {
      err_ << "callvane: ended: " << UnopenableText(app_, "XML") << "\n";
    } else {
      err_ << "callvane: ended because the QRZ XML data service refused the request (its message is "
              "above). If the user name or password is wrong, store them again with: "
           << ConfigureCommandLine(app_.settings.programFolder(), "XML") << "\n";
    }
    return kExitConfig;
  }
  if (timed_out_) {
    err_ << "callvane: ended because a lookup got no answer within 45 seconds. Check the network and "
            "the QRZ service, then start Callvane again.\n";
    return kExitUnavailable;
  }
  return kExitOk;
}

int Program::runUpdate(const std::vector<std::string>& installer_arguments) {
  ConsentedUpdate how;
  how.program_name = "callvane";
  how.why_not_self_updating = [this] { return WhyNotSelfUpdating(app_.settings.programFolder()); };
  // The copy that runs writes Lookup.dat where it runs; the one started after the update too.
  how.before_download = [this](WindowHandle running) {
    if (running == 0) return;
    std::error_code ec;
    const auto cwd = std::filesystem::read_symlink("/proc/" + std::to_string(running >> 32) + "/cwd", ec);
    if (!ec) components_->download.installerWorkingFolder = cwd;
  };
  return RunConsentedUpdate(app_, components_->update, components_->download, installer_arguments, how, err_);
}

void Program::requestClose() {
  ports_->loop.post([this] { app_.main.Unload(); });
}

}  // namespace callvane
