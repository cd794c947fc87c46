#include "main/win32/Win32Program.h"

#include <ostream>

#include "app/AboutWindow.h"
#include "app/HeadlessCredentials.h"
#include "app/SetupPanels.h"
#include "extended/ExtendedWindow.h"
#include "link/LookupHook.h"
#include "link/ResultRecord.h"
#include "platform/BlankWebBrowser.h"
#include "platform/BrowserEmulation.h"
#include "platform/headless/HeadlessDialogs.h"
#include "platform/headless/HeadlessExtendedView.h"
#include "platform/win32/DpapiDataProtector.h"
#include "platform/win32/MsXmlParser.h"
#include "platform/win32/Win32AboutView.h"
#include "platform/win32/Win32Clock.h"
#include "platform/win32/Win32Dialogs.h"
#include "platform/win32/Win32EventLoop.h"
#include "platform/win32/Win32ExtendedView.h"
#include "platform/win32/Win32InstanceLock.h"
#include "platform/win32/Win32Registry.h"
#include "platform/win32/Win32Shell.h"
#include "platform/win32/Win32WindowSystem.h"
#include "platform/win32/WinInetTransfer.h"
#include "xmllookup/XmlLookup.h"
#include "xmllookup/XmlSession.h"

namespace callvane {

struct Win32Program::Ports {
  Ports(bool headless, std::ostream& err) {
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
  BlankWebBrowser browser;
  // The extended window's own transfer control (the biography) and browser.
  WinInetTransfer extended_inet{loop};
  BlankWebBrowser extended_browser;
};

// The subsystems built on the application shell.
struct Win32Program::Components {
  Components(Application& app, bool headless, Ports& ports)
      : hook(app),
        record(app),
        xml_session(app, record),
        xml_lookup(app, xml_session, record),
        emulation(app.platform.registry, app.platform.dialogs, app.log, app.state.BrowserMajorVersion),
        credentials(app),
        panels(app),
        about(app, about_view),
        extended_view(headless ? std::unique_ptr<ExtendedView>(std::make_unique<HeadlessExtendedView>())
                               : std::make_unique<Win32ExtendedView>()),
        extended(app, *extended_view, ports.extended_browser, ports.extended_inet) {
    hook.Wire(app.subsystems);
    WireXmlLookup(app.subsystems, xml_session, xml_lookup);
    app.subsystems.SetupBrowserEmulation = [this] { emulation.SetupBrowserEmulation(); };
    // The setup panels on the main window; without windows, --configure and the settings file.
    if (headless)
      credentials.Wire(app.subsystems);
    else
      panels.Attach();
    about.Attach();
    extended.Attach();
    xml_lookup.SetExtendedText = [this](const std::string& reply) { extended.SetExtendedText(reply); };
  }
  // Logger32 link: the request hook on the main window.
  LookupHook hook;
  // The result record and its hand-off.
  ResultRecord record;
  // XML data service lookup.
  XmlSession xml_session;
  XmlLookup xml_lookup;
  // Browser emulation value in the registry.
  BrowserEmulation emulation;
  // The setup panels, or their headless stand-in.
  HeadlessCredentials credentials;
  SetupPanels panels;
  // The About window.
  Win32AboutView about_view;
  AboutWindow about;
  // The extended information window; without windows its pages are written all the same.
  std::unique_ptr<ExtendedView> extended_view;
  frmExtended extended;
};

Win32Program::Win32Program(const std::filesystem::path& program_folder, bool headless, std::ostream& err)
    : ports_(std::make_unique<Ports>(headless, err)),
      platform_{ports_->loop,      ports_->clock,    *ports_->dialogs, ports_->shell,
                ports_->protector, ports_->registry, ports_->windows,  ports_->instance,
                ports_->xml,       ports_->inet,     ports_->browser},
      view_(headless ? std::make_unique<HeadlessFormView<MainControl>>()
                     : std::make_unique<Win32MainWindowView>([this] { return app_.main.handle(); })),
      app_(platform_, program_folder, *view_),
      components_(std::make_unique<Components>(app_, headless, *ports_)) {}

Win32Program::~Win32Program() = default;

int Win32Program::run() {
  if (app_.main.Form_Load() == MainWindow::LoadResult::AlreadyRunning) return 1;
  ports_->loop.run();
  return 0;
}

void Win32Program::requestClose() {
  ports_->loop.post([this] { app_.main.Unload(); });
}

}  // namespace callvane
