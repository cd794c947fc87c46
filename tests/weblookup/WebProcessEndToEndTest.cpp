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
#include "support/ProcessTest.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace callvane::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kUser = "demo";
constexpr const char* kPassword = "web&pass=1";

class WebProcessEndToEndTest : public ProcessTest {
 protected:
  // The stub site, a program folder set up for it, and Callvane.
  void Start() {
    StartStub(STUB_BIN, {"--user", kUser, "--password", kPassword});

    Settings settings(home);
    settings.CheckforInIfile();
    settings.WriteIniValue("Debug", "True");
    WriteIniFile(settings.iniPath(), "Config", "WebBase", base);
    std::string out, err;
    const std::string command = std::string("printf '%s\\n' '") + kPassword + "' | " + CALLVANE_BIN +
                                " --home '" + home.string() + "' --configure --type HTTP --user " + kUser;
    ASSERT_EQ(RunProgram("/bin/sh", {"-c", command}, &out, &err), 0) << err;

    StartCallvane(CALLVANE_BIN, {"--headless", "--home", home.string()});
  }

  std::string Lookup(const std::string& call) {
    std::string out, err;
    EXPECT_EQ(ProcessTest::Lookup(LOOKUP_BIN, call, &out, &err, "15"), 0) << err << callvane->err();
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  std::string Stats() {
    std::string out;
    RunProgram("/usr/bin/curl", {"-s", base + "/stub/web/stats"}, &out);
    return out;
  }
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
