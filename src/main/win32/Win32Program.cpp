#include "main/win32/Win32Program.h"

#include <ostream>
#include <string>
#include <system_error>

#include "app/AboutWindow.h"
#include "app/ExitStatus.h"
#include "app/HeadlessCredentials.h"
#include "app/LookupSubsystems.h"
#include "app/SetupPanels.h"
#include "app/Version.h"
#include "main/win32/WideArgs.h"
#include "platform/BlankWebBrowser.h"
#include "platform/headless/HeadlessDialogs.h"
#include "platform/headless/HeadlessDownloadView.h"
#include "platform/headless/HeadlessExtendedView.h"
#include "platform/win32/DpapiDataProtector.h"
#include "platform/win32/MsXmlParser.h"
#include "platform/win32/Win32AboutView.h"
#include "platform/win32/Win32Clock.h"
#include "platform/win32/Win32Dialogs.h"
#include "platform/win32/Win32DownloadView.h"
#include "platform/win32/Win32EventLoop.h"
#include "platform/win32/Win32ExtendedPageBrowser.h"
#include "platform/win32/Win32ExtendedView.h"
#include "platform/win32/Win32InstanceLock.h"
#include "platform/win32/Win32MainWindowBrowser.h"
#include "platform/win32/Win32MappedFile.h"
#include "platform/win32/Win32OutputFolders.h"
#include "platform/win32/Win32ProgramStarter.h"
#include "platform/win32/Win32Registry.h"
#include "platform/win32/Win32Shell.h"
#include "platform/win32/Win32SignatureVerifier.h"
#include "platform/win32/Win32WindowSystem.h"
#include "platform/win32/WinInetTransfer.h"
#include "update/ConsentedUpdate.h"
#include "update/DownloadWindow.h"
#include "update/UpdateCheck.h"

namespace callvane {

namespace {

// Why this copy cannot replace its own files with an update; empty when it can: it runs from
// its program folder.
std::string WhyNotSelfUpdating(const std::filesystem::path& program_folder) {
  std::error_code ec;
  const std::filesystem::path exe = ExecutableFolder();
  if (!std::filesystem::equivalent(exe, program_folder, ec) || ec)
    return "This copy runs from " + PathToUtf8(exe) + ", not from its program folder " +
           PathToUtf8(program_folder) +
           ", so it cannot update itself there: install the new version as this one was installed.";
  return "";
}

std::unique_ptr<Win32ExtendedPageBrowser> ExtendedBrowser(Application& app, ExtendedView& view,
                                                          std::ostream& err) {
  auto& win32_view = static_cast<Win32ExtendedView&>(view);
  auto browser = std::make_unique<Win32ExtendedPageBrowser>(
      app.platform.loop, [&win32_view] { return win32_view.browserPlace(); });
  browser->onTrouble = [&app, &err](const std::string& what) {
    err << "Callvane: " << what << "\n";
    if (app.log.Debug) app.log.DebugWrite("WebBrowser trouble -> ", what);
  };
  return browser;
}

// The headless main window is never shown, so the place and state it would store on closing
// stay the windowed program's.
class UnshownMainWindowView : public HeadlessFormView<MainControl> {
 public:
  bool windowVisible() const override { return false; }
};

}  // namespace

struct Win32Program::Ports {
  Ports(bool headless, std::ostream& err)
      : windows(headless ? Win32WindowSystem::Faces::Faceless : Win32WindowSystem::Faces::Shown) {
    if (headless)
      dialogs = std::make_unique<HeadlessDialogs>(err);
    else
      dialogs = std::make_unique<Win32Dialogs>();
  }
  Win32EventLoop loop;
  Win32Clock clock;
  std::unique_ptr<Dialogs> dialogs;
  Win32Shell shell;
  DpapiDataProtector protector;
  Win32Registry registry;
  Win32WindowSystem windows;
  Win32InstanceLock instance;
  MsXmlParser xml;
  WinInetTransfer inet{loop};
  // The headless program's browser. No page reader is built in yet, so the web lookup reads
  // pages by its direct fetch, which rides on a site login the user's cookie store already holds.
  BlankWebBrowser browser;
  // The windowed program's: the system's WebBrowser control at the main window's browser place.
  Win32MainWindowBrowser shown_browser{loop};
  // The web lookup's own requests (the direct page fetch, the login POST): pages take at most
  // 45 s and 32 MB, and the cookies are the user's store, shared with the browser.
  WinInetTransfer web_inet{
      loop, TransferLimits{std::chrono::seconds(15), std::chrono::seconds(45), 32u * 1024 * 1024},
      WinInetTransfer::Cookies::Kept};
  // The extended window's own transfer control (the biography) and browser.
  WinInetTransfer extended_inet{loop};
  BlankWebBrowser extended_browser;
  // The download window's own transfer, bounded for an update's files, and what checks,
  // unpacks and starts the update.
  WinInetTransfer download_inet{loop, TransferLimits{std::chrono::seconds(15), std::chrono::minutes(30),
                                                     DownloadWindow::kMaxDownloadBytes}};
  Win32SignatureVerifier verifier;
  Win32ProgramStarter starter;
  Win32MappedFile files;
  Win32OutputFolders folders;
};

// The subsystems built on the application shell.
struct Win32Program::Components {
  Components(Application& app, bool headless, Ports& ports, std::ostream& err)
      : extended_view(headless ? std::unique_ptr<ExtendedView>(std::make_unique<HeadlessExtendedView>())
                               : std::make_unique<Win32ExtendedView>()),
        extended_browser(headless ? nullptr : ExtendedBrowser(app, *extended_view, err)),
        core(app, {&ports.web_inet, extended_view.get(),
                   headless ? static_cast<WebBrowser*>(&ports.extended_browser) : extended_browser.get(),
                   &ports.extended_inet}),
        credentials(app),
        panels(app),
        about(app, about_view),
        update(app),
        download_view(headless ? std::unique_ptr<DownloadView>(std::make_unique<HeadlessDownloadView>(err))
                               : std::make_unique<Win32DownloadView>()),
        download(app, *download_view,
                 {ports.download_inet, ports.verifier, ports.starter, ports.files, ports.folders}) {
    // The setup panels on the main window; without windows, --configure and the settings file.
    if (headless)
      credentials.Wire(app.subsystems);
    else
      panels.Attach();
    about.Attach();
    update.Wire(app.subsystems);
  }
  // The extended information window's view; without windows its pages are written all the same.
  std::unique_ptr<ExtendedView> extended_view;
  // Its browser in the windowed program: the system's WebBrowser control in its browser place.
  std::unique_ptr<Win32ExtendedPageBrowser> extended_browser;
  LookupSubsystems core;
  // The setup panels, or their headless stand-in.
  HeadlessCredentials credentials;
  SetupPanels panels;
  // The About window.
  Win32AboutView about_view;
  AboutWindow about;
  // Update check and hand-over file; the download window.
  UpdateCheck update;
  std::unique_ptr<DownloadView> download_view;
  DownloadWindow download;
};

Win32Program::Win32Program(const std::filesystem::path& program_folder, bool headless, std::ostream& err)
    : ports_(std::make_unique<Ports>(headless, err)),
      platform_{ports_->loop,
                ports_->clock,
                *ports_->dialogs,
                ports_->shell,
                ports_->protector,
                ports_->registry,
                ports_->windows,
                ports_->instance,
                ports_->xml,
                ports_->inet,
                headless ? static_cast<WebBrowser&>(ports_->browser) : ports_->shown_browser},
      view_(headless
                ? std::unique_ptr<HeadlessFormView<MainControl>>(std::make_unique<UnshownMainWindowView>())
                : std::make_unique<Win32MainWindowView>([this] { return app_.main.handle(); })),
      app_(platform_, program_folder, *view_),
      components_(std::make_unique<Components>(app_, headless, *ports_, err)),
      err_(err),
      headless_(headless) {
  if (!headless) WireBrowser(static_cast<Win32MainWindowView&>(*view_));
  UpdateCheck& update = components_->update;
  DownloadWindow& download = components_->download;
  if (headless) {
    // Without windows nothing is downloaded unasked: the news and the command that installs
    // it, once a run.
    update.ShowDownload = [this, &update, told = false]() mutable {
      if (told) return;
      told = true;
      const std::string why_not = WhyNotSelfUpdating(app_.settings.programFolder());
      const std::string news =
          "Callvane " + update.newestVersion() + " is available (this is " + ProgramVersion() + "). " +
          (why_not.empty() ? "To install it run: Callvane.exe --home \"" +
                                 PathToUtf8(app_.settings.programFolder()) + "\" --headless --update"
                           : why_not);
      err_ << "Callvane: " << news << "\n";
      if (app_.log.Debug) app_.log.DebugWrite("Update available -> ", news);
    };
  } else {
    update.ShowDownload = [this, &update, &download] {
      const std::string why_not = WhyNotSelfUpdating(app_.settings.programFolder());
      if (why_not.empty()) {
        download.Show();
        return;
      }
      app_.platform.dialogs.messageBox("Callvane " + update.newestVersion() + " is available (this is " +
                                           ProgramVersion() + "). " + why_not,
                                       Dialogs::Buttons::Ok, Dialogs::Icon::Information, kProgramTitle);
    };
  }
}

Win32Program::~Win32Program() = default;

void Win32Program::WireBrowser(Win32MainWindowView& view) {
  Win32MainWindowBrowser& browser = ports_->shown_browser;
  browser.place = [&view] { return view.browserPlace(); };
  browser.onTrouble = [this](const std::string& what) {
    err_ << "Callvane: " << what << "\n";
    if (app_.log.Debug) app_.log.DebugWrite("WebBrowser trouble -> ", what);
  };
  // Made as the user first sees its place, so that it is ready then.
  view.onBrowserPlaceShown = [&browser] { browser.browser(); };
}

int Win32Program::run() {
  if (app_.main.Form_Load() == MainWindow::LoadResult::AlreadyRunning) return 1;
  if (headless_ && app_.state.LookupType == "HTTP") TellHeadlessPageLimits();
  ports_->loop.run();
  return 0;
}

void Win32Program::TellHeadlessPageLimits() {
  // Without a page reader only the direct fetch is left, and it cannot log in by itself.
  const std::string site = app_.config.ServiceSiteName;
  const std::string notice =
      "without windows, Callvane.exe reads " + site + " pages only in a site login that Windows " +
      "remembers for you; without one, lookups get no answer. Log in once in the windowed " +
      "Callvane.exe with \"remember me\" ticked, or use the XML type " +
      "(Callvane.exe --configure --type XML --user NAME).";
  err_ << "Callvane: " << notice << "\n";
  if (app_.log.Debug) app_.log.DebugWrite("Headless web lookup -> ", notice);
}

int Win32Program::runUpdate(const std::vector<std::string>& installer_arguments) {
  ConsentedUpdate how;
  how.program_name = "Callvane";
  how.why_not_self_updating = [this] { return WhyNotSelfUpdating(app_.settings.programFolder()); };
  return RunConsentedUpdate(app_, components_->update, components_->download, installer_arguments, how, err_);
}

void Win32Program::requestClose() {
  ports_->loop.post([this] { app_.main.Unload(); });
}

}  // namespace callvane
