// WinINet's bounds and cookies against the stub site: what a process test cannot show, as no
// page of the site redirects without end, leaves for another scheme or runs past the cap.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/PercentEncode.h"
#include "platform/win32/Win32EventLoop.h"
#include "platform/win32/WinInetTransfer.h"
#include "win32/WineStub.h"

namespace callvane::test {
namespace {

using namespace std::chrono_literals;

class WinInetBoundsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto stub = StubBase();
    if (!stub) GTEST_SKIP() << kNoStub;
    base = *stub;
  }

  // A background request run to its end on the loop; the outcome's body in body.
  static FetchResult Execute(Win32EventLoop& loop, WinInetTransfer& inet, const std::string& url,
                             const std::string& method, const std::string& body) {
    bool done = false;
    inet.onStateChanged = [&](InternetTransfer::State s) {
      if (s == InternetTransfer::icResponseCompleted || s == InternetTransfer::icError) done = true;
    };
    inet.execute(url, method, body, "");
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!done && std::chrono::steady_clock::now() < end) {
      loop.sleep(20ms);
      loop.doEvents();
    }
    FetchResult r;
    for (std::string chunk; !(chunk = inet.getChunk(1024)).empty();) r.body += chunk;
    r.status = inet.responseCode();
    if (!done) r.error = "no end";
    return r;
  }

  // The logins the stub site has taken so far.
  int Logins(WinInetTransfer& inet) const {
    const std::string stats = inet.fetchText(base + "/stub/web/stats").body;
    return stats.rfind("logins=", 0) == 0 ? std::atoi(stats.c_str() + 7) : -1;
  }

  std::string base;
};

TEST_F(WinInetBoundsTest, RedirectsAreFollowedAFewTimesAndOnlyToWebAddresses) {
  Win32EventLoop loop;
  WinInetTransfer inet(loop);
  const struct {
    std::string path;
    std::string error;  // "" when the page arrives
  } cases[] = {
      {"/stub/web/hop/0", ""},
      {"/stub/web/hop/" + std::to_string(WinInetTransfer::kMaxRedirects), ""},
      {"/stub/web/hop/" + std::to_string(WinInetTransfer::kMaxRedirects + 1), "Too many redirects"},
      {"/stub/web/away?to=/stub/web/hop/1", ""},
      {"/stub/web/away?to=" + PercentEncode(base + "/stub/web/hop/0"), ""},
      {"/stub/web/away?to=" + PercentEncode("file:///C:/windows/win.ini"), "Unsupported protocol"},
      {"/stub/web/away?to=" + PercentEncode("ftp://127.0.0.1/stub/web/hop/0"), "Unsupported protocol"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const FetchResult r = inet.fetchText(base + c.path);
    EXPECT_EQ(r.error, c.error);
    if (c.error.empty()) {
      EXPECT_EQ(r.status, 200);
      EXPECT_EQ(r.body, "arrived\n");
    } else {
      EXPECT_EQ(r.body.find("arrived"), std::string::npos) << r.body;
    }
  }
}

TEST_F(WinInetBoundsTest, ABodyPastTheCapEndsTheTransfer) {
  Win32EventLoop loop;
  constexpr std::size_t kCap = 100000;
  WinInetTransfer inet(loop, TransferLimits{15s, 45s, kCap});
  const FetchResult at_cap = inet.fetchText(base + "/stub/web/big?bytes=" + std::to_string(kCap));
  EXPECT_TRUE(at_cap.ok()) << at_cap.error;
  EXPECT_EQ(at_cap.body.size(), kCap);
  const FetchResult past = inet.fetchText(base + "/stub/web/big?bytes=" + std::to_string(kCap + 1));
  EXPECT_EQ(past.error, "Response too large");
  EXPECT_LE(past.body.size(), kCap);
  // Started in the background, the same bound ends it in the error state.
  std::vector<InternetTransfer::State> states;
  bool done = false;
  inet.onStateChanged = [&](InternetTransfer::State s) {
    states.push_back(s);
    done = s == InternetTransfer::icResponseCompleted || s == InternetTransfer::icError;
  };
  inet.execute(base + "/stub/web/big?bytes=" + std::to_string(kCap + 1), "GET", "", "");
  for (int i = 0; i < 1000 && !done; ++i) {
    loop.sleep(20ms);
    loop.doEvents();
  }
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back(), InternetTransfer::icError) << inet.responseInfo();
}

TEST_F(WinInetBoundsTest, AFormPostedByOneKeptCookieTransferLogsInTheOthersOfTheRunAndNoOther) {
  Win32EventLoop loop;
  WinInetTransfer poster(loop, {}, WinInetTransfer::Cookies::Kept);
  WinInetTransfer fetcher(loop, {}, WinInetTransfer::Cookies::Kept);
  WinInetTransfer plain(loop);
  const std::string page = base + "/db/ZZ8AB";
  ASSERT_EQ(fetcher.fetchText(page).body.find("Logout"), std::string::npos) << "already logged in";

  // The login POST as the web lookup sends it: the body as given, no header of its own.
  const int before = Logins(plain);
  const FetchResult login =
      Execute(loop, poster, base + "/login", "POST",
              "username=" + PercentEncode(kUser) + "&password=" + PercentEncode(kPassword));
  ASSERT_TRUE(login.ok()) << login.error;
  EXPECT_NE(login.body.find("Login Success!"), std::string::npos) << login.body;

  EXPECT_NE(fetcher.fetchText(page).body.find("Logout"), std::string::npos);
  const std::string anonymous = plain.fetchText(page).body;
  EXPECT_EQ(anonymous.find("Logout"), std::string::npos);
  EXPECT_NE(anonymous.find("Login"), std::string::npos);
  EXPECT_EQ(Logins(plain), before + 1);
  // The stub's sessions end here, so no later test of this run finds one.
  EXPECT_TRUE(plain.fetchText(base + "/stub/web/forget").ok());
}

}  // namespace
}  // namespace callvane::test
