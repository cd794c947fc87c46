// The web lookup between real processes over loopback HTTP: qrz-stub as the web site,
// callvane --headless with its libcurl and gumbo browser, callvane-lookup standing for Logger32.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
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

    PrepareHome();
    ASSERT_TRUE(Configure(CALLVANE_BIN, "HTTP", kUser, kPassword));

    StartCallvane(CALLVANE_BIN, {"--headless", "--home", home.string()});
  }

  std::string Lookup(const std::string& call) {
    std::string out, err;
    EXPECT_EQ(ProcessTest::Lookup(LOOKUP_BIN, call, &out, &err, "15"), 0) << err << callvane->err();
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  std::string Stats() { return Control("stats"); }

  std::string Control(const std::string& what) {
    std::string out;
    RunProgram("/usr/bin/curl", {"-s", base + "/stub/web/" + what}, &out);
    return out;
  }

  // The user minimizes the window: the system command reaches the window's procedure.
  void Minimize() {
    const WindowHandle window = link().findWindow("InternetCallsignLookup");
    ASSERT_TRUE(link().postMessage(window, WM_SYSCOMMAND, SC_MINIMIZE, 0));
    ASSERT_TRUE(WaitFor([&] {
      return ReadFile(home / "Callvane.ini").find("HTTPWindowStateMinimize=1") != std::string::npos;
    }));
  }

  // Logger32 reads one line: a record of 22 fields or a record that names no station.
  static void ExpectOneAnswer(const std::string& answer) {
    EXPECT_EQ(answer.find_first_of("\r\n"), std::string::npos) << answer;
    const bool special = answer == "See QRZ.com for Details|" ||
                         answer.find(" not found in lookup database|") != std::string::npos;
    EXPECT_TRUE(special || std::count(answer.begin(), answer.end(), '|') == 21) << answer;
  }

  // The program is still there and answers a normal lookup.
  void ExpectStillAnswering() {
    std::string answer = Lookup("ZZ2XY");
    // The page source keeps the site's case; the browser's document is read in capitals.
    for (char& c : answer) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(answer.substr(0, 15), "ZZ2XY||PUBLIQUE") << callvane->err();
    EXPECT_TRUE(callvane->running());
  }

  static constexpr const char* kUsaWithoutLogin =
      "ZZ9ZZZ|JOHN Q|PUBLIC|1 MAIN ST|ANYTOWN|CT|06111|USA|||||||Not Available|||||||";
  static constexpr const char* kUsaLoggedIn =
      "ZZ9ZZZ|JOHN Q|PUBLIC|1 MAIN ST|ANYTOWN|CT|06111|USA|E||HARTFORD|FN31PR|41.714775|-72.727260|"
      "Not Available|HTTP://ZZ9ZZZ.EXAMPLE/|DIRECT ONLY|||Y|N|Y";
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
  Minimize();
  // Not logged in yet: the browser logs in, then the page source is fetched in that session.
  EXPECT_EQ(Lookup("ZZ9ZZZ"),
            "ZZ9ZZZ|John Q|Public|1 Main St|Anytown|CT|06111|USA|E||Hartford|FN31pr|41.714775|-72.727260|"
            "Not Available|http://zz9zzz.example/|Direct only|||Y|N|Y");
  EXPECT_EQ(Lookup("ZZ8AB"),
            "ZZ8AB|Jane|Doe|10 High Street|London SW1A 1AA|||England||||IO91wm|51.501000|-0.142000|||"
            "Via bureau||EU-005|N|Y|N");
  EXPECT_EQ(Stats().substr(0, 8), "logins=1");
}

TEST_F(WebProcessEndToEndTest, LoginLostAfterSuccessIsToldAndTheRequestAnsweredWithoutLogin) {
  Start();
  EXPECT_EQ(Lookup("ZZ9ZZZ"), kUsaLoggedIn);
  // The site forgets the session: it asks for a login although one succeeded.
  Control("forget");
  const std::string answer = Lookup("ZZ8AB");
  ExpectOneAnswer(answer);
  EXPECT_EQ(answer, "ZZ8AB|JANE|DOE|10 HIGH STREET|LONDON SW1A 1AA|||ENGLAND|||||||Not Available|||||||");
  EXPECT_NE(callvane->err().find("Login to QRZ has failed!"), std::string::npos) << callvane->err();
  ExpectStillAnswering();
}

// Logger32 as it runs for hours: one window "Logger32" that stays open between lookups (the
// last steps of a lookup look for it after the hand-off; callvane-lookup may be gone by then).
class LongRunningLogger {
 public:
  LongRunningLogger(PosixWindowSystem& link, VirtualEventLoop& loop) : link_(link), loop_(loop) {
    notice_ = link_.registerWindowMessage("Logger32 1");
    request_ = link_.registerWindowMessage("InternetCallsignLookup");
    window_ = link_.createWindow(
        "Logger32",
        [this](WindowHandle, std::uint32_t msg, std::uintptr_t wparam, std::intptr_t) -> std::intptr_t {
          if (msg == notice_ && wparam == 20) ++notices_;
          return 0;
        });
  }
  ~LongRunningLogger() { link_.destroyWindow(window_); }

  // Sends the call sign as Logger32 does; true when the notice came.
  bool Ask(const std::string& call) {
    const WindowHandle callvane = link_.findWindow("InternetCallsignLookup");
    const int before = notices_;
    for (const char c : call)
      if (!link_.postMessage(callvane, request_, 1, static_cast<unsigned char>(c))) return false;
    if (!link_.postMessage(callvane, request_, 2, 0)) return false;
    return WaitFor(
        [&] {
          loop_.doEvents();
          return notices_ > before;
        },
        std::chrono::milliseconds(20000));
  }

 private:
  PosixWindowSystem& link_;
  VirtualEventLoop& loop_;
  std::uint32_t notice_ = 0, request_ = 0;
  WindowHandle window_ = 0;
  int notices_ = 0;
};

TEST_F(WebProcessEndToEndTest, ListOfMatchesAndLookupCompleteWithTheWindowShown) {
  Start();
  LongRunningLogger logger(link(), loop);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(logger.Ask("ZZMULTI")) << callvane->err();
    const std::string answer = ReadFile(work / "Lookup.dat");
    EXPECT_EQ(answer, "See QRZ.com for Details|\r\n");
  }
  ASSERT_TRUE(logger.Ask("ZZ2XY")) << callvane->err();
  std::string answer = ReadFile(work / "Lookup.dat");
  for (char& c : answer) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(answer.substr(0, 15), "ZZ2XY||PUBLIQUE");
  // Linux lets no program raise another's window; the lookups still run their last steps.
  // The line follows the hand-off.
  const auto completes = [&] {
    const std::string log = Log();
    std::size_t n = 0;
    for (auto at = log.find("HandleHTTP --Lookup Complete -> "); at != std::string::npos;
         at = log.find("HandleHTTP --Lookup Complete -> ", at + 1))
      ++n;
    return n;
  };
  EXPECT_TRUE(WaitFor([&] { return completes() == 3; })) << completes();
  EXPECT_TRUE(callvane->running());
}

TEST_F(WebProcessEndToEndTest, PageCutHalfWayWhileMinimizedSendsLogger32ToTheSite) {
  Start();
  Minimize();
  const std::string answer = Lookup("ZZCUT");
  ExpectOneAnswer(answer);
  EXPECT_EQ(answer, "See QRZ.com for Details|");
  ExpectStillAnswering();
}

TEST_F(WebProcessEndToEndTest, CredentialsGoOnlyToTheSitesOwnForm) {
  Start();
  // Only another site's login form on the page: no login, the page as it shows.
  Control("style?form=only");
  std::string answer = Lookup("ZZ9ZZZ");
  ExpectOneAnswer(answer);
  EXPECT_EQ(answer, kUsaWithoutLogin);
  EXPECT_NE(Log().find("on the page; not logged in"), std::string::npos);
  // Another site's form before the site's own: the site's form gets the credentials.
  Control("style?form=first");
  answer = Lookup("ZZ8AB");
  ExpectOneAnswer(answer);
  EXPECT_EQ(answer,
            "ZZ8AB|JANE|DOE|10 HIGH STREET|LONDON SW1A 1AA|||ENGLAND||||IO91WM|51.501000|-0.142000|"
            "Not Available||VIA BUREAU||EU-005|N|Y|N");
  const std::string stats = Stats();
  EXPECT_NE(stats.find("logins=1 "), std::string::npos) << stats;
  EXPECT_NE(stats.find("collected=0"), std::string::npos) << stats;
  ExpectStillAnswering();
}

TEST_F(WebProcessEndToEndTest, PageWithManyInlineIconsKeepsItsCallData) {
  Start();
  Control("style?icons=500");
  const std::string answer = Lookup("ZZ9ZZZ");
  ExpectOneAnswer(answer);
  EXPECT_EQ(answer, kUsaLoggedIn);
  ExpectStillAnswering();
}

}  // namespace
}  // namespace callvane::test
