#include "main/win32/Win32Program.h"

#include <ostream>

#include "app/AboutWindow.h"
#include "app/HeadlessCredentials.h"
#include "app/LookupSubsystems.h"
#include "app/SetupPanels.h"
#include "platform/BlankWebBrowser.h"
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
  // No web lookup transfer here yet: the web page lookup is not built.
  Components(Application& app, bool headless, Ports& ports)
      : extended_view(headless ? std::unique_ptr<ExtendedView>(std::make_unique<HeadlessExtendedView>())
                               : std::make_unique<Win32ExtendedView>()),
        core(app, {nullptr, extended_view.get(), &ports.extended_browser, &ports.extended_inet}),
        credentials(app),
        panels(app),
        about(app, about_view) {
    // The setup panels on the main window; without windows, --configure and the settings file.
    if (headless)
      credentials.Wire(app.subsystems);
    else
      panels.Attach();
    about.Attach();
  }
  // The extended information window's view; without windows its pages are written all the same.
  std::unique_ptr<ExtendedView> extended_view;
  LookupSubsystems core;
  // The setup panels, or their headless stand-in.
  HeadlessCredentials credentials;
  SetupPanels panels;
  // The About window.
  Win32AboutView about_view;
  AboutWindow about;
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
