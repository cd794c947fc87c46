#include "main/Program.h"

#include <ostream>

#include "platform/DataProtector.h"
#include "platform/Registry.h"
#include "platform/WebBrowser.h"
#include "platform/WindowSystem.h"
#include "platform/XmlDocument.h"
#include "platform/posix/PosixWindowSystem.h"
#include "platform/posix/RuntimeDir.h"

#include "link/LookupHook.h"

#include "link/ResultRecord.h"
#include "platform/posix/PugiXmlParser.h"
#include "platform/posix/SodiumDataProtector.h"
#include "xmllookup/XmlLookup.h"
#include "xmllookup/XmlSession.h"

namespace callvane {
namespace {

// Ports whose Linux adapters are not in this build yet: they do nothing.
class NullWebBrowser : public WebBrowser {
 public:
  void navigate(const std::string& address) override { location_ = address; }
  bool goBack() override { return false; }
  bool goForward() override { return false; }
  void refresh() override {}
  void stop() override {}
  void setSilent(bool) override {}
  std::string locationUrl() const override { return location_; }
  std::string bodyInnerHtml() const override { return ""; }
  void clearBody() override {}
  bool setElementValue(const std::string&, const std::string&) override { return false; }
  bool submitFirstForm() override { return false; }

 private:
  std::string location_;
};

class NullRegistry : public Registry {
 public:
  std::optional<std::string> readString(const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::uint32_t> readDword(const std::string&, const std::string&) override {
    return std::nullopt;
  }
  bool writeDword(const std::string&, const std::string&, std::uint32_t) override { return false; }
};

}  // namespace

struct Program::Ports {
  explicit Ports(std::ostream& err)
      : dialogs(err), windows(loop, UserRuntimeDir().value_or(std::filesystem::path())), inet(loop) {
    if (windows.folder().empty())
      err << "callvane: no private runtime folder; Logger32 cannot reach this program\n";
  }
  HeadlessEventLoop loop;
  PosixClock clock;
  HeadlessDialogs dialogs;
  PosixShell shell;
  SodiumDataProtector protector;
  NullRegistry registry;
  PosixWindowSystem windows;
  PosixInstanceLock instance;
  PugiXmlParser xml;
  CurlInternetTransfer inet;
  NullWebBrowser browser;
};

// The subsystems built on the application shell.
struct Program::Parts {
  explicit Parts(Application& app)
      : hook(app), record(app), xml_session(app, record), xml_lookup(app, xml_session, record) {
    hook.Wire(app.subsystems);
    WireXmlLookup(app.subsystems, xml_session, xml_lookup);
  }
  // Logger32 link: the request hook on the main window.
  LookupHook hook;
  // The result record and its hand-off, shared by the lookups.
  ResultRecord record;
  // XML data service lookup.
  XmlSession xml_session;
  XmlLookup xml_lookup;
};

Program::Program(const std::filesystem::path& program_folder, std::ostream& err)
    : ports_(std::make_unique<Ports>(err)),
      platform_{ports_->loop,      ports_->clock,    ports_->dialogs, ports_->shell,
                ports_->protector, ports_->registry, ports_->windows, ports_->instance,
                ports_->xml,       ports_->inet,     ports_->browser},
      app_(platform_, program_folder, view_),
      parts_(std::make_unique<Parts>(app_)) {
  // Refused link datagrams go to the debug log.
  ports_->windows.onDropped = [this](const std::string& reason, std::uint64_t dropped) {
    if (app_.log.Debug)
      app_.log.DebugWrite("WindowSystem dropped datagram -> ",
                          reason + " (" + std::to_string(dropped) + " so far)");
  };
}

Program::~Program() = default;

int Program::run() {
  if (app_.main.Form_Load() == MainWindow::LoadResult::AlreadyRunning) return 1;
  ports_->loop.run();
  return 0;
}

void Program::requestClose() {
  ports_->loop.post([this] { app_.main.Unload(); });
}

}  // namespace callvane
