#include "gui/GuiProgram.h"

#include <pthread.h>

#include <QApplication>
#include <csignal>
#include <ostream>
#include <thread>

#include "app/AboutWindow.h"
#include "app/Settings.h"
#include "app/SetupPanels.h"
#include "extended/ExtendedWindow.h"
#include "gui/QtAboutView.h"
#include "gui/QtDialogs.h"
#include "gui/QtEventLoop.h"
#include "gui/QtShell.h"
#include "gui/RunWindowed.h"
#include "gui/extended/ExtendedPageBrowser.h"
#include "gui/extended/QtExtendedView.h"
#include "gui/update/GuiUpdates.h"
#include "gui/web/MainWindowBrowser.h"
#include "gui/web/WebEngineEnvironment.h"
#include "link/LookupHook.h"
#include "link/ResultRecord.h"
#include "platform/BrowserEmulation.h"
#include "platform/headless/WebSession.h"
#include "platform/headless/WebSessionTransfer.h"
#include "platform/posix/CurlInternetTransfer.h"
#include "platform/posix/NullRegistry.h"
#include "platform/posix/PosixClock.h"
#include "platform/posix/PosixInstanceLock.h"
#include "platform/posix/PosixWindowSystem.h"
#include "platform/posix/PugiXmlParser.h"
#include "platform/posix/RuntimeDir.h"
#include "platform/posix/SodiumDataProtector.h"
#include "weblookup/WebLookup.h"
#include "xmllookup/XmlLookup.h"
#include "xmllookup/XmlSession.h"

namespace callvane {

struct GuiProgram::Ports {
  Ports(std::ostream& err, std::function<QWidget*()> browser_host)
      : windows(loop, UserRuntimeDir().value_or(std::filesystem::path())),
        inet(loop),
        browser(loop, web_session, std::move(browser_host)) {
    if (windows.folder().empty())
      err << "callvane: no private runtime folder; Logger32 cannot reach this program\n";
  }
  QtEventLoop loop;
  PosixClock clock;
  QtDialogs dialogs;
  QtShell shell;
  SodiumDataProtector protector;
  NullRegistry registry;
  PosixWindowSystem windows;
  PosixInstanceLock instance;
  PugiXmlParser xml;
  CurlInternetTransfer inet;
  // The main window's browser (Qt WebEngine, made when first needed) and the web lookup's own
  // requests share one site session.
  WebSession web_session;
  MainWindowBrowser browser;
  WebSessionTransfer web_inet{loop, web_session};
  // The extended window's own transfer control (the biography).
  CurlInternetTransfer extended_inet{loop};
};

struct GuiProgram::Components {
  Components(Application& app, InternetTransfer& web_inet, InternetTransfer& extended_inet)
      : hook(app),
        record(app),
        xml_session(app, record),
        xml_lookup(app, xml_session, record),
        emulation(app.platform.registry, app.platform.dialogs, app.log, app.state.BrowserMajorVersion),
        web_lookup(app, app.platform.browser, web_inet,
                   {[this](std::string_view v) { record.LogRecordAppend(v); },
                    [this](std::string_view tag) { return record.HandOffRecord(tag); }}),
        panels(app),
        about(app, about_view),
        updates(app),
        extended_browser(app.platform.loop, extended_view.browserHost()),
        extended(app, extended_view, extended_browser, extended_inet) {
    hook.Wire(app.subsystems);
    WireXmlLookup(app.subsystems, xml_session, xml_lookup);
    app.subsystems.SetupBrowserEmulation = [this] { emulation.SetupBrowserEmulation(); };
    web_lookup.Attach();
    panels.Attach();
    about.Attach();
    extended.Attach();
    xml_lookup.SetExtendedText = [this](const std::string& reply) { extended.SetExtendedText(reply); };
  }
  LookupHook hook;
  ResultRecord record;
  XmlSession xml_session;
  XmlLookup xml_lookup;
  BrowserEmulation emulation;
  WebLookup web_lookup;
  SetupPanels panels;
  QtAboutView about_view;
  AboutWindow about;
  GuiUpdates updates;
  QtExtendedView extended_view;
  ExtendedPageBrowser extended_browser;
  frmExtended extended;
};

GuiProgram::GuiProgram(const std::filesystem::path& program_folder, std::ostream& err)
    : ports_(std::make_unique<Ports>(err, [this] { return view_.browserHost(); })),
      platform_{ports_->loop,      ports_->clock,    ports_->dialogs, ports_->shell,
                ports_->protector, ports_->registry, ports_->windows, ports_->instance,
                ports_->xml,       ports_->inet,     ports_->browser},
      app_(platform_, program_folder, view_),
      components_(std::make_unique<Components>(app_, ports_->web_inet, ports_->extended_inet)) {
  ports_->windows.onDropped = [this](const std::string& reason, std::uint64_t dropped) {
    if (app_.log.Debug)
      app_.log.DebugWrite("WindowSystem dropped datagram -> ",
                          reason + " (" + std::to_string(dropped) + " so far)");
  };
  ports_->browser.onTrouble = [this, &err](const std::string& what) {
    err << "callvane: " << what << "\n";
    if (app_.log.Debug) app_.log.DebugWrite("WebBrowser trouble -> ", what);
  };
  components_->extended_browser.onTrouble = [this, &err](const std::string& what) {
    err << "callvane: " << what << "\n";
    if (app_.log.Debug) app_.log.DebugWrite("WebBrowser trouble -> ", what);
  };
  ports_->browser.watchHost();
}

GuiProgram::~GuiProgram() = default;

int GuiProgram::run() {
  if (app_.main.Form_Load() == MainWindow::LoadResult::AlreadyRunning) return 1;
  ports_->loop.run();
  return 0;
}

void GuiProgram::requestClose() {
  ports_->loop.post([this] { app_.main.Unload(); });
}

int RunWindowed(int& argc, char** argv, const std::filesystem::path& program_folder, std::ostream& err) {
  PrepareWebEngineEnvironment();
  // SIGINT and SIGTERM close the main window, so the normal shutdown runs. Blocked before any
  // thread starts, so that only the waiting thread takes them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  // The browser engine shares its drawing contexts with the widgets. Only the browser face
  // needs that; set up for every run it would load the graphics stack before the first window.
  if (Settings(program_folder).ReadIniValue("LookupType", "Not Set") == "HTTP")
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication qt(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setApplicationName(QStringLiteral("callvane"));
  QApplication::setDesktopFileName(QStringLiteral("callvane"));
  GuiProgram program(program_folder, err);
  std::thread([&program, stop_signals] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    program.requestClose();
  }).detach();
  return program.run();
}

}  // namespace callvane
