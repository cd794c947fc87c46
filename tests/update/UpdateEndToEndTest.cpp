// The update check between real processes over loopback: qrz-stub as the lookup service and
// the update server, callvane --headless as the program, callvane-lookup standing for Logger32.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "app/IniFile.h"
#include "app/Settings.h"
#include "support/ProcessTest.h"
#include "support/Subprocess.h"

namespace callvane::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kUser = "ZZ1TEST";
constexpr const char* kPassword = "update-test-pw";

class UpdateEndToEndTest : public ProcessTest {
 protected:
  // An XML user set up as a user would, the stub as lookup service and update server.
  void Start(const std::string& served_version) {
    StartStub(STUB_BIN, {"--user", kUser, "--password", kPassword, "--update-version", served_version});
    PrepareHome();
    ASSERT_TRUE(Configure(CALLVANE_BIN, "XML", kUser, kPassword));
    StartCallvane(CALLVANE_BIN, {"--headless", "--home", home.string()});
  }

  std::string LookupRecord(const std::string& call) {
    std::string out, err;
    EXPECT_EQ(Lookup(LOOKUP_BIN, call, &out, &err), 0) << err;
    return out;
  }

  std::string Stub(const std::string& path) {
    httplib::Client client("127.0.0.1", std::stoi(base.substr(base.rfind(':') + 1)));
    auto res = client.Get(path);
    return res ? res->body : std::string();
  }

  std::string Ini(const std::string& key) { return Settings(home).ReadIniValue(key, "<none>"); }

  void ExpectNothingTold(const std::string& served) {
    Start(served);
    const std::string before = Ini("LastUpdateCheck");
    EXPECT_EQ(LookupRecord("ZZ9ZZZ").substr(0, 7), "ZZ9ZZZ|");
    // Written last by the check, after the lookup's record went out.
    ASSERT_TRUE(WaitFor([&] { return Ini("LastUpdateCheck") != before; }, 10s));
    EXPECT_EQ(Stub("/stub/update-stats"), "version_fetches=1\n");
    EXPECT_EQ(Ini("UpdateAvailable"), "False");
    EXPECT_EQ(Ini("AskedAboutUpdate"), "False");
    EXPECT_EQ(callvane->err().find("is available"), std::string::npos) << callvane->err();
    EXPECT_FALSE(std::filesystem::exists(home / "Update.cfg"));
    EXPECT_TRUE(callvane->running());
  }
};

TEST_F(UpdateEndToEndTest, NewerVersionAfterALookupIsToldOnce) {
  Start("1.1.54");
  const std::string before = Ini("LastUpdateCheck");
  EXPECT_EQ(LookupRecord("ZZ9ZZZ").substr(0, 7), "ZZ9ZZZ|");
  // Run from the build, not from its program folder: it says it cannot update itself there.
  const std::string news = "callvane: Callvane 1.1.54 is available (this is 1.1.53). This copy runs from " +
                           std::filesystem::path(CALLVANE_BIN).parent_path().string() +
                           ", not from its program folder " + home.string() +
                           ", so it cannot update itself there: install the new version as this one was "
                           "installed.\n";
  ASSERT_TRUE(WaitFor([&] { return callvane->err().find(news) != std::string::npos; }, 10s))
      << callvane->err();
  EXPECT_EQ(Ini("UpdateAvailable"), "True");
  EXPECT_NE(Ini("LastUpdateCheck"), before);
  // The lookup emptied SearchString before the check ran.
  EXPECT_EQ(ReadFile(home / "Update.cfg"), "\r\n" + home.string() + "\r\n2\r\n" + base +
                                               "/files/CallvaneUpdater.exe\r\n" + base +
                                               "/files/Callvane.zip\r\n");
  EXPECT_NE(Log().find("Update available -> "), std::string::npos);

  // The same day: no second fetch, no second notice; nothing was downloaded unasked.
  EXPECT_EQ(LookupRecord("ZZ8AB").substr(0, 6), "ZZ8AB|");
  EXPECT_EQ(Stub("/stub/update-stats"), "version_fetches=1\n");
  const std::string err = callvane->err();
  EXPECT_EQ(err.find(news), err.rfind(news));
  EXPECT_FALSE(std::filesystem::exists(home / "CallvaneUpdater.exe"));
  EXPECT_TRUE(callvane->running());
}

// The same version, or a server without the version file (a 404 page): nothing to tell, and
// the check starts a new day.
TEST_F(UpdateEndToEndTest, SameVersionTellsNothing) {
  ExpectNothingTold("1.1.53");
}
TEST_F(UpdateEndToEndTest, MissingVersionFileTellsNothing) {
  ExpectNothingTold("");
}

}  // namespace
}  // namespace callvane::test
