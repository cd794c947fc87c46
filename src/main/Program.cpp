#include "main/Program.h"

#include <ostream>

#include "platform/DataProtector.h"
#include "platform/Registry.h"
#include "platform/WebBrowser.h"
#include "platform/WindowSystem.h"
#include "platform/XmlDocument.h"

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

class NullXmlParser : public XmlParser {
 public:
  std::unique_ptr<XmlDocument> createDocument() const override { return nullptr; }
};

class NullDataProtector : public DataProtector {
 public:
  std::optional<std::string> protect(const std::string&) override { return std::nullopt; }
  std::optional<std::string> unprotect(const std::string&) override { return std::nullopt; }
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

class NullWindowSystem : public WindowSystem {
 public:
  std::uint32_t registerWindowMessage(const std::string&) override { return 0; }
  WindowHandle createWindow(const std::string&, WindowProc proc) override {
    proc_ = std::move(proc);
    return 1;
  }
  void destroyWindow(WindowHandle) override { proc_ = nullptr; }
  WindowHandle findWindow(const std::string&) override { return 0; }
  bool postMessage(WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t) override { return false; }
  std::intptr_t sendMessage(WindowHandle, std::uint32_t m, std::uintptr_t w, std::intptr_t l) override {
    return proc_ ? proc_(1, m, w, l) : 0;
  }
  WindowProc setWindowProc(WindowHandle, WindowProc proc) override {
    std::swap(proc_, proc);
    return proc;
  }
  bool setForegroundWindow(WindowHandle) override { return false; }

 private:
  WindowProc proc_;
};

}  // namespace

struct Program::Ports {
  explicit Ports(std::ostream& err) : dialogs(err), inet(loop) {}
  HeadlessEventLoop loop;
  PosixClock clock;
  HeadlessDialogs dialogs;
  PosixShell shell;
  NullDataProtector protector;
  NullRegistry registry;
  NullWindowSystem windows;
  PosixInstanceLock instance;
  NullXmlParser xml;
  CurlInternetTransfer inet;
  NullWebBrowser browser;
};

// The subsystems built on the application shell.
struct Program::Parts {
  explicit Parts(Application&) {}
};

Program::Program(const std::filesystem::path& program_folder, std::ostream& err)
    : ports_(std::make_unique<Ports>(err)),
      platform_{ports_->loop,      ports_->clock,    ports_->dialogs, ports_->shell,
                ports_->protector, ports_->registry, ports_->windows, ports_->instance,
                ports_->xml,       ports_->inet,     ports_->browser},
      app_(platform_, program_folder, view_),
      parts_(std::make_unique<Parts>(app_)) {}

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
