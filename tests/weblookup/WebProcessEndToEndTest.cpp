// The web lookup between real processes over loopback HTTP: qrz-stub as the web site,
// callvane --headless with its libcurl and gumbo browser, callvane-lookup standing for Logger32.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/IniFile.h"
#include "app/Settings.h"
#include "platform/posix/PosixWindowSystem.h"
#include "platform/posix/RuntimeDir.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"
#include "support/VirtualEventLoop.h"

namespace callvane::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kUser = "demo";
constexpr const char* kPassword = "web&pass=1";

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class WebProcessEndToEndTest : public ::testing::Test {
 protected:
  WebProcessEndToEndTest() {
    chmod(runtime.path().c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(work);
  }
  ~WebProcessEndToEndTest() override {
    for (auto* p : {callvane.get(), stub.get()}) {
      if (p && p->running()) {
        p->signal(SIGTERM);
        p->wait();
      }
    }
  }

  // The stub site, a program folder set up for it, and Callvane.
  void Start() {
    stub = std::make_unique<Subprocess>(STUB_BIN,
                                        std::vector<std::string>{"--user", kUser, "--password", kPassword});
    ASSERT_TRUE(WaitFor([&] { return stub->out().find('\n') != std::string::npos; })) << stub->err();
    base = "http://127.0.0.1:" + stub->out().substr(0, stub->out().find('\n'));

    Settings settings(home);
    settings.CheckforInIfile();
    settings.WriteIniValue("Debug", "True");
    WriteIniFile(settings.iniPath(), "Config", "WebBase", base);
    std::string out, err;
    const std::string command = std::string("printf '%s\\n' '") + kPassword + "' | " + CALLVANE_BIN +
                                " --home '" + home.string() + "' --configure --type HTTP --user " + kUser;
    ASSERT_EQ(RunProgram("/bin/sh", {"-c", command}, &out, &err), 0) << err;

    callvane = std::make_unique<Subprocess>(
        CALLVANE_BIN, std::vector<std::string>{"--headless", "--home", home.string()}, work.string());
    ASSERT_TRUE(WaitFor([&] { return link().findWindow("InternetCallsignLookup") != 0; })) << callvane->err();
  }

  std::string Lookup(const std::string& call) {
    std::string out, err;
    const int rc = RunProgram(LOOKUP_BIN, {call, "--timeout", "15", "--dir", work.string()}, &out, &err);
    EXPECT_EQ(rc, 0) << err << callvane->err();
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  std::string Stats() {
    std::string out;
    RunProgram("/usr/bin/curl", {"-s", base + "/stub/web/stats"}, &out);
    return out;
  }

  PosixWindowSystem& link() {
    if (!link_) link_ = std::make_unique<PosixWindowSystem>(loop, *UserRuntimeDir());
    return *link_;
  }

  TempDir runtime;
  TempDir config;
  TempDir base_dir;
  std::filesystem::path home = base_dir / "home";
  std::filesystem::path work = base_dir / "work";
  std::string base;
  VirtualEventLoop loop;
  std::unique_ptr<PosixWindowSystem> link_;
  std::unique_ptr<Subprocess> stub;
  std::unique_ptr<Subprocess> callvane;
};

TEST_F(WebProcessEndToEndTest, WindowShownLogsInThroughTheFormOnceAndReadsTheBrowser) {
  Start();
  EXPECT_EQ(Lookup("ZZ9ZZZ"),
            "ZZ9ZZZ|JOHN Q|PUBLIC|1 MAIN ST|ANYTOWN|CT|06111|USA|E||HARTFORD|FN31PR|41.714775|-72.727260|"
            "Not Available|HTTP://ZZ9ZZZ.EXAMPLE/|DIRECT ONLY|||Y|N|Y");
  EXPECT_EQ(Lookup("zz0zzz"), "zz0zzz not found in lookup database|");
  EXPECT_EQ(Stats().substr(0, 24), "logins=1 failed_logins=0");
  const std::string log = ReadFile(home / "CallvaneDebugLog.txt");
  EXPECT_NE(log.find("1st Login Started"), std::string::npos);
  EXPECT_EQ(log.find(kPassword), std::string::npos);
}

TEST_F(WebProcessEndToEndTest, MinimizedFetchUsesTheLoginTheBrowserMade) {
  Start();
  // The user minimizes the window: the system command reaches the window's procedure.
  const WindowHandle window = link().findWindow("InternetCallsignLookup");
  ASSERT_TRUE(link().postMessage(window, WM_SYSCOMMAND, SC_MINIMIZE, 0));
  ASSERT_TRUE(WaitFor([&] {
    return ReadFile(home / "Callvane.ini").find("HTTPWindowStateMinimize=1") != std::string::npos;
  }));
  // Not logged in yet: the browser logs in, then the page source is fetched in that session.
  EXPECT_EQ(Lookup("ZZ9ZZZ"),
            "ZZ9ZZZ|John Q|Public|1 Main St|Anytown|CT|06111|USA|E||Hartford|FN31pr|41.714775|-72.727260|"
            "Not Available|http://zz9zzz.example/|Direct only|||Y|N|Y");
  EXPECT_EQ(Lookup("ZZ8AB"),
            "ZZ8AB|Jane|Doe|10 High Street|London SW1A 1AA|||England||||IO91wm|51.501000|-0.142000|||"
            "Via bureau||EU-005|N|Y|N");
  EXPECT_EQ(Stats().substr(0, 8), "logins=1");
}

}  // namespace
}  // namespace callvane::test
