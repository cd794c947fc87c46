// The extended window between real processes: qrz-stub as the service, callvane --headless
// with "AlwaysShowExtended" on, callvane-lookup standing for Logger32.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <string>

#include "app/IniFile.h"
#include "app/Settings.h"
#include "support/ProcessTest.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace callvane::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kUser = "ZZ1TEST";
constexpr const char* kPassword = "secret-pass";

class ExtendedEndToEndTest : public ProcessTest {
 protected:
  void Start() {
    StartStub(STUB_BIN, {"--user", kUser, "--password", kPassword});
    PrepareHome();
    Settings(home).WriteIniValue("AlwaysShowExtended", "True");
    ASSERT_TRUE(Configure(CALLVANE_BIN, "XML", kUser, kPassword));
    StartCallvane(CALLVANE_BIN, {"--headless", "--home", home.string()});
  }

  std::string Lookup(const std::string& call) {
    std::string out, err;
    EXPECT_EQ(ProcessTest::Lookup(LOOKUP_BIN, call, &out, &err), 0) << err;
    return out;
  }

  std::string Stats() {
    httplib::Client client("127.0.0.1", std::stoi(base.substr(base.rfind(':') + 1)));
    auto res = client.Get("/stub/stats");
    return res ? res->body : std::string();
  }
};

TEST_F(ExtendedEndToEndTest, LookupFillsTheWindowAndWritesTheStationsBiography) {
  Start();
  EXPECT_EQ(Lookup("ZZ9ZZZ").substr(0, 14), "ZZ9ZZZ|JOHN Q|");
  // The window loaded with the reply: its settings file, the fill and the biography page.
  EXPECT_TRUE(WaitFor([&] { return Log().find("FillExtendedFields ->  = ZZ9ZZZ") != std::string::npos; }, 5s))
      << Log();
  EXPECT_NE(Log().find("FillExtendedFields ->  = ZZ9ZZZ QSL: eQSL Paper QSL"), std::string::npos) << Log();
  EXPECT_NE(ReadFile(home / "CallvaneExtended.ini").find("Mapset=OSM\r\n"), std::string::npos);
  const std::string bio = ReadFile(home / "BioPage.html");
  EXPECT_NE(
      bio.find("<body>\r<html><head><title>ZZ9ZZZ</title></head><body><p>John has been licensed since 1990 "
               "and likes <b>CW</b>.</p></body></html>\n</body>\r</html>\r\r\n"),
      std::string::npos)
      << bio;
  EXPECT_EQ(Stats(), "logins=1 failed_logins=0 queries=1 bios=1\n");

  // While the window is open every reply refills it; a station without a biography asks for none.
  EXPECT_EQ(Lookup("ZZ8AB").substr(0, 6), "ZZ8AB|");
  EXPECT_TRUE(WaitFor(
      [&] { return Log().find("FillExtendedFields ->  = ZZ8AB QSL: LOTW ") != std::string::npos; }, 5s))
      << Log();
  EXPECT_EQ(Stats(), "logins=1 failed_logins=0 queries=2 bios=1\n");
  EXPECT_NE(ReadFile(home / "BioPage.html").find("John has been licensed"), std::string::npos);
  // The session key never reaches the log.
  EXPECT_EQ(Log().find("html="), std::string::npos);
}

}  // namespace
}  // namespace callvane::test
