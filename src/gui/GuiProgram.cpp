/*
 * Assembles the windowed program and runs it until it is closed. RunWindowed sets up what must
 * exist before QApplication, then makes a GuiProgram, whose constructor builds the ports first,
 * the application shell on top of them and the components last. Calls from outside the UI thread
 * take one path: the signal thread calls requestClose, which posts the unload to the Qt loop that
 * run is driving.
 */
#include "gui/GuiProgram.h"

#include <pthread.h>

#include <QApplication>
#include <csignal>
#include <ostream>
#include <thread>

#include "app/AboutWindow.h"
#include "app/LookupSubsystems.h"
#include "app/Settings.h"
#include "app/SetupPanels.h"
#include "gui/FontConfigWarmUp.h"
#include "gui/IconsWhenDrawnStyle.h"
#include "gui/QtAboutView.h"
#include "gui/QtDialogs.h"
#include "gui/QtEventLoop.h"
#include "gui/QtShell.h"
#include "gui/RunWindowed.h"
#include "gui/ViewWhenUsed.h"
#include "gui/extended/ExtendedPageBrowser.h"
#include "gui/extended/ExtendedViewWhenUsed.h"
#include "gui/update/GuiUpdates.h"
#include "gui/web/MainWindowBrowser.h"
#include "gui/web/WebEngineEnvironment.h"
#include "main/PosixPorts.h"

namespace callvane {

struct GuiProgram::Ports {
  Ports(std::ostream& err, std::function<QWidget*()> browser_host)
      : posix(loop, err), browser(loop, posix.web_session, std::move(browser_host)) {}
  QtEventLoop loop;
  QtDialogs dialogs;
  QtShell shell;
  PosixPorts posix;
  // The main window's browser: Qt WebEngine, made when first needed, in the shared site session.
  MainWindowBrowser browser;
};

// Member order matters here: core receives the addresses of extended_view and extended_browser,
// and about holds about_view, so the views and the browser are declared first and destroyed after
// their users.
struct GuiProgram::Components {
  Components(Application& app, Ports& ports)
      : extended_browser(app.platform.loop, [this]() -> QWidget& { return extended_view.browserHost(); }),
        core(app, {&ports.posix.web_inet, &extended_view, &extended_browser, &ports.posix.extended_inet}),
        panels(app),
        about(app, about_view),
        updates(app) {
    panels.Attach();
    about.Attach();
  }
  ExtendedViewWhenUsed extended_view;
  ExtendedPageBrowser extended_browser;
  LookupSubsystems core;
  SetupPanels panels;
  ViewWhenUsed<QtAboutView, AboutControl> about_view;
  AboutWindow about;
  GuiUpdates updates;
};

// The browser host lambda refers to view_, which is constructed after ports_, so it must not be
// called while Ports is still being built.
GuiProgram::GuiProgram(const std::filesystem::path& program_folder, std::ostream& err)
    : ports_(std::make_unique<Ports>(err, [this] { return view_.browserHost(); })),
      platform_{ports_->loop,          ports_->posix.clock,     ports_->dialogs,
                ports_->shell,         ports_->posix.protector, ports_->posix.registry,
                ports_->posix.windows, ports_->posix.instance,  ports_->posix.xml,
                ports_->posix.inet,    ports_->browser},
      app_(platform_, program_folder, view_),
      components_(std::make_unique<Components>(app_, *ports_)) {
  ports_->posix.ReportLinkTrouble(app_, err);
  // Holds err by reference, so the stream must outlive this program.
  const auto report_browser_trouble = [this, &err](const std::string& what) {
    err << "callvane: " << what << "\n";
    if (app_.log.Debug) app_.log.DebugWrite("WebBrowser trouble -> ", what);
  };
  ports_->browser.onTrouble = report_browser_trouble;
  components_->extended_browser.onTrouble = report_browser_trouble;
  // Comes after onTrouble is set, so that trouble met from here on finds its handler.
  ports_->browser.watchHost();
}

GuiProgram::~GuiProgram() = default;

// Returns 1 without entering the loop when another instance runs, otherwise 0 once the loop has
// ended.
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
  // A new thread inherits this mask, so the font thread and Qt's own threads start with both
  // signals blocked.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  FontConfigWarmUp fonts;

  // The browser engine shares its drawing contexts with the widgets. Only the browser face
  // needs that; set up for every run it would load the graphics stack before the first window.
  if (Settings(program_folder).ReadIniValue("LookupType", "Not Set") == "HTTP")
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // Qt reads the context sharing attribute while constructing the application, so it has to be set
  // before this.
  QApplication qt(argc, argv);
  QApplication::setStyle(new IconsWhenDrawnStyle);
  // Hiding or closing a window does not end the loop; that takes an explicit quit.
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setApplicationName(QStringLiteral("callvane"));
  QApplication::setDesktopFileName(QStringLiteral("callvane"));
  fonts.wait();
  GuiProgram program(program_folder, err);
  // sigwait returns in ordinary thread context, not in a signal handler, so posting work from here
  // is allowed.
  std::thread([&program, stop_signals] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    program.requestClose();
  }).detach();
  return program.run();
}

}  // namespace callvane
