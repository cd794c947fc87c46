// The windowed program's browser between real processes under a display: qrz-stub as the web
// site, callvane with its Qt WebEngine browser, callvane-lookup standing for Logger32.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/IniFile.h"
#include "app/Settings.h"
#include "platform/posix/PosixWindowSystem.h"
#include "support/ProcessTest.h"
#include "support/Subprocess.h"

namespace callvane::test {
namespace {

constexpr const char* kUser = "demo";
constexpr const char* kPassword = "web&pass=1";

// The names of the running children of a process.
std::vector<std::string> ChildNames(pid_t parent) {
  std::vector<std::string> names;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return names;
  while (dirent* entry = readdir(proc)) {
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string rest = line.substr(close + 2);
    const pid_t ppid = std::atoi(rest.substr(rest.find(' ') + 1).c_str());
    if (ppid == parent) names.push_back(line.substr(open + 1, close - open - 1));
  }
  closedir(proc);
  return names;
}

bool StartsBrowserEngine(pid_t pid) {
  for (const std::string& name : ChildNames(pid))
    if (name.rfind("QtWebEngine", 0) == 0) return true;
  return false;
}

class WebEngineProcessTest : public ProcessTest {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display: run under xvfb-run -a";
  }

  // The stub, a program folder of the given lookup type pointed at it, and the windowed Callvane.
  void Start(const std::string& type) {
    StartStub(STUB_BIN, {"--user", kUser, "--password", kPassword});
    Settings settings(home);
    settings.CheckforInIfile();
    settings.WriteIniValue("Debug", "True");
    for (const char* key : {"WebBase", "WebSecureBase", "XMLLoginBase", "XMLBase", "UpdateBase"})
      WriteIniFile(settings.iniPath(), "Config", key, base);
    std::string out, err;
    const std::string command = std::string("printf '%s\\n' '") + kPassword + "' | " + CALLVANE_BIN +
                                " --home '" + home.string() + "' --configure --type " + type + " --user " +
                                kUser;
    ASSERT_EQ(RunProgram("/bin/sh", {"-c", command}, &out, &err), 0) << err;
    StartCallvane(CALLVANE_BIN, {"--home", home.string()});
  }

  std::string Lookup(const std::string& call) {
    std::string out, err;
    EXPECT_EQ(ProcessTest::Lookup(LOOKUP_BIN, call, &out, &err, "40"), 0) << err << callvane->err();
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  std::string Stats() {
    std::string out;
    RunProgram("/usr/bin/curl", {"-s", base + "/stub/web/stats"}, &out);
    return out;
  }
};

TEST_F(WebEngineProcessTest, BrowserLogsInOnceAndTheMinimizedFetchRidesOnItsSession) {
  Start("HTTP");
  EXPECT_TRUE(WaitFor([&] { return StartsBrowserEngine(callvane->pid()); }))
      << "the browser face shows a browser";

  // The window is shown: the page is loaded in the browser, which logs in through the page's form.
  EXPECT_EQ(Lookup("ZZ9ZZZ"),
            "ZZ9ZZZ|JOHN Q|PUBLIC|1 MAIN ST|ANYTOWN|CT|06111|USA|E||HARTFORD|FN31PR|41.714775|-72.727260|"
            "Not Available|HTTP://ZZ9ZZZ.EXAMPLE/|DIRECT ONLY|||Y|N|Y");
  EXPECT_EQ(Stats().substr(0, 24), "logins=1 failed_logins=0");
  EXPECT_NE(Log().find("1st Login Started"), std::string::npos);

  // Minimized: the page source is fetched directly, in the login the browser made.
  const WindowHandle window = link().findWindow("InternetCallsignLookup");
  ASSERT_TRUE(link().postMessage(window, WM_SYSCOMMAND, SC_MINIMIZE, 0));
  ASSERT_TRUE(WaitFor([&] {
    return ReadFile(home / "Callvane.ini").find("HTTPWindowStateMinimize=1") != std::string::npos;
  }));
  EXPECT_EQ(Lookup("ZZ8AB"),
            "ZZ8AB|Jane|Doe|10 High Street|London SW1A 1AA|||England||||IO91wm|51.501000|-0.142000|||"
            "Via bureau||EU-005|N|Y|N");
  EXPECT_EQ(Stats().substr(0, 24), "logins=1 failed_logins=0");
  EXPECT_NE(Log().find("IsMinimizedAlready logged in"), std::string::npos);
  EXPECT_EQ(Log().find(kPassword), std::string::npos);
}

TEST_F(WebEngineProcessTest, XmlRunNeverStartsTheBrowserEngine) {
  Start("XML");
  EXPECT_EQ(Lookup("ZZ9ZZZ").substr(0, 7), "ZZ9ZZZ|");
  EXPECT_FALSE(StartsBrowserEngine(callvane->pid()));
}

}  // namespace
}  // namespace callvane::test
