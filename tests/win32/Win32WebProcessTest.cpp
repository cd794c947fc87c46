// The web page lookup of Callvane.exe between real processes under Wine (or Windows): the stub
// site on 127.0.0.1, callvane-lookup.exe as Logger32. With the browser window minimized (the
// headless one's hidden window always is) the page is fetched directly through WinINet, in the
// site login the process's cookie store holds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/IniFile.h"
#include "app/Settings.h"
#include "platform/PercentEncode.h"
#include "platform/win32/Win32EventLoop.h"
#include "platform/win32/WinInetTransfer.h"
#include "support/TempDir.h"
#include "win32/Win32Process.h"
#include "win32/WineStub.h"

// After the program's headers: the system's message macros share their names.
#include <windows.h>

namespace callvane::test {
namespace {

using namespace std::chrono_literals;

// Headless or windowed.
class Win32WebProcessTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    const auto stub = StubBase();
    if (!stub) GTEST_SKIP() << kNoStub;
    base = *stub;
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(work);
    ASSERT_EQ(FindWindowA(nullptr, "InternetCallsignLookup"), nullptr) << "another Callvane is running";
    // No site session is left from an earlier test.
    ASSERT_TRUE(inet.fetchText(base + "/stub/web/forget").ok());
  }

  void TearDown() override {
    if (callvane && callvane->running()) {
      PostMessageW(FindWindowA(nullptr, "InternetCallsignLookup"), WM_CLOSE, 0, 0);
      if (callvane->wait(10s) < 0) callvane->kill();
    }
    if (!base.empty()) inet.fetchText(base + "/stub/web/forget");
  }

  // The web page lookup set up as a user does, the stub as the site.
  void Configure() {
    Win32Process configure(kCallvane,
                           {"--home", home.string(), "--configure", "--type", "HTTP", "--user", kUser}, work,
                           std::string(kPassword) + "\r\n");
    ASSERT_EQ(configure.wait(), 0) << configure.err();
    const auto ini = Settings(home).iniPath();
    WriteIniFile(ini, "Config", "WebBase", base);
    WriteIniFile(ini, "Config", "WebSecureBase", base);
    WriteIniFile(ini, "Settings", "Debug", "True");
  }

  // The user logged in to the site in a browser of this account, ticking "remember me": the
  // cookie is in the user's store, where every WinINet program finds it.
  void LogInRemembered() {
    WinInetTransfer poster(loop, {}, WinInetTransfer::Cookies::Kept);
    bool done = false;
    poster.onStateChanged = [&](InternetTransfer::State s) {
      done = s == InternetTransfer::icResponseCompleted || s == InternetTransfer::icError;
    };
    poster.execute(
        base + "/login", "POST",
        "username=" + PercentEncode(kUser) + "&password=" + PercentEncode(kPassword) + "&remember=on", "");
    ASSERT_TRUE(WaitFor([&] {
      loop.doEvents();
      return done;
    }));
    std::string page;
    for (std::string chunk; !(chunk = poster.getChunk(1024)).empty();) page += chunk;
    ASSERT_NE(page.find("Login Success!"), std::string::npos) << page;
  }

  // Callvane started and ready for lookups: the windowed one's browser window minimized by the
  // user; the headless one left alone, as a user starts it, until it has told what it needs.
  bool StartMinimized() {
    std::vector<std::string> args{"--home", home.string()};
    if (GetParam()) args.push_back("--headless");
    callvane.emplace(kCallvane, args, work);
    HWND window = nullptr;
    if (!callvane->started() ||
        !WaitFor([&] { return (window = FindWindowA(nullptr, "InternetCallsignLookup")) != nullptr; }))
      return false;
    if (GetParam()) return WaitFor([&] { return callvane->err().find(kNotice) != std::string::npos; });
    PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    return WaitFor([&] {
      return ReadFile(home / "Callvane.ini").find("HTTPWindowStateMinimize=1") != std::string::npos;
    });
  }

  // What the program said, with its window's state, settings and debug log: why a start or a
  // lookup went wrong.
  std::string Told() {
    HWND window = FindWindowA(nullptr, "InternetCallsignLookup");
    return callvane->err() + "\nwindow: " +
           (window == nullptr  ? "none"
            : IsIconic(window) ? "minimized"
                               : "not minimized") +
           "\nCallvane.ini:\n" + ReadFile(home / "Callvane.ini") + "\ndebug log:\n" +
           ReadFile(home / "CallvaneDebugLog.txt");
  }

  // Words of the headless program's notice on what it can read.
  static constexpr const char* kNotice = "only in a site login that Windows remembers";

  std::string Lookup(const std::string& call, int* status = nullptr) {
    Win32Process lookup(kLookup, {call, "--timeout", "20", "--dir", work.string()}, work);
    const int rc = lookup.wait(40s);
    if (status != nullptr) *status = rc;
    std::string out = lookup.out();
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }

  // The stub site's counts ("logins=N failed_logins=N pages=N ...") up to the pages.
  std::string Logins() {
    const std::string stats = inet.fetchText(base + "/stub/web/stats").body;
    return stats.substr(0, stats.find(" pages="));
  }

  TempDir dir;
  std::filesystem::path home = dir / "Callvane";
  std::filesystem::path work = dir / "Logger32";
  std::string base;
  std::optional<Win32Process> callvane;
  Win32EventLoop loop;
  WinInetTransfer inet{loop};
};

TEST_P(Win32WebProcessTest, MinimizedLookupsReadThePageInTheSiteLoginTheUserHolds) {
  Configure();
  LogInRemembered();
  const std::string logins = Logins();
  ASSERT_TRUE(StartMinimized()) << Told();

  int status = -1;
  const std::string usa =
      "ZZ9ZZZ|John Q|Public|1 Main St|Anytown|CT|06111|USA|E||Hartford|FN31pr|41.714775|-72.727260|"
      "Not Available|http://zz9zzz.example/|Direct only|||Y|N|Y";
  EXPECT_EQ(Lookup("ZZ9ZZZ", &status), usa) << Told();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(work / "Lookup.dat"), usa + "\r\n");
  // The second lookup rides on the same login: the site saw none but the user's.
  EXPECT_EQ(Lookup("ZZ8AB", &status),
            "ZZ8AB|Jane|Doe|10 High Street|London SW1A 1AA|||England||||IO91wm|51.501000|-0.142000|||"
            "Via bureau||EU-005|N|Y|N");
  EXPECT_EQ(Lookup("ZZ0NONE", &status), "ZZ0NONE not found in lookup database|");
  EXPECT_EQ(Logins(), logins);

  PostMessageW(FindWindowA(nullptr, "InternetCallsignLookup"), WM_CLOSE, 0, 0);
  EXPECT_EQ(callvane->wait(10s), 0) << Told();
  const std::string log = ReadFile(home / "CallvaneDebugLog.txt");
  EXPECT_NE(log.find("IsMinimizedAlready logged in Process Source"), std::string::npos) << log;
  EXPECT_EQ(log.find(kPassword), std::string::npos);
  // The headless program said once what it can read and how to make it work; the windowed one,
  // which logs in itself, does not.
  const std::string err = callvane->err();
  const std::size_t notice = err.find(kNotice);
  if (GetParam()) {
    ASSERT_NE(notice, std::string::npos) << err;
    EXPECT_EQ(err.find(kNotice, notice + 1), std::string::npos) << err;
    const std::string line = err.substr(notice, err.find('\n', notice) - notice);
    for (const char* advice : {"remember me", "windowed Callvane.exe", "--type XML"})
      EXPECT_NE(line.find(advice), std::string::npos) << line;
    EXPECT_NE(log.find(kNotice), std::string::npos) << log;
    // Its hidden window, never shown, leaves the windowed program's start state alone.
    EXPECT_EQ(ReadFile(home / "Callvane.ini").find("HTTPWindowState=1"), std::string::npos);
  } else {
    EXPECT_EQ(notice, std::string::npos) << err;
  }
  EXPECT_EQ(err.find(kPassword), std::string::npos);
  EXPECT_EQ(ReadFile(home / "Callvane.ini").find(kPassword), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Faces, Win32WebProcessTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Headless" : "Windowed";
                         });

}  // namespace
}  // namespace callvane::test
