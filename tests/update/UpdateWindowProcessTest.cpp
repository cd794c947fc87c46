// The windowed program's download window between real processes under Xvfb: qrz-stub names a
// newer version, a lookup from callvane-lookup runs the daily check, and the window is seen
// from outside on the display.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "WindowedProcessTest.h"
#include "app/IniFile.h"
#include "app/Settings.h"

namespace callvane::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPrompt = "Callvane Update Available";

class UpdateWindowProcessTest : public WindowedProcessTest {
 protected:
  // The windowed callvane run from its program folder, XML set up, the stub naming 1.1.54.
  void StartWithNewerVersion() {
    StartStub(STUB_BIN, {"--user", kUser, "--password", kPassword, "--update-version", "1.1.54"});
    fs::copy_file(CALLVANE_BIN, home / "callvane");
    fs::permissions(home / "callvane", fs::perms::owner_all);
    PrepareHome();
    ASSERT_TRUE(Configure((home / "callvane").string(), "XML", kUser, kPassword));
    StartCallvane((home / "callvane").string(), {"--home", home.string()});
  }
};

TEST_F(UpdateWindowProcessTest, ANewerVersionFoundAfterALookupOpensTheDownloadWindowAskingFirst) {
  StartWithNewerVersion();
  EXPECT_EQ(display.find(kPrompt), std::nullopt);
  EXPECT_EQ(Lookup("ZZ9ZZZ").substr(0, 7), "ZZ9ZZZ|");
  ASSERT_TRUE(WaitFor([&] {
    const auto w = display.find(kPrompt);
    return w && w->viewable;
  })) << callvane->err();
  // Only the prompt and the buttons show until the user says OK: 1800 twips high.
  EXPECT_LE(display.find(kPrompt)->height, 1800 / 15);
  EXPECT_GT(display.find(kPrompt)->width, 300);
  EXPECT_EQ(Settings(home).ReadIniValue("UpdateAvailable", ""), "True");
  // Nothing is fetched before consent.
  EXPECT_FALSE(fs::exists(home / "CallvaneUpdater.exe"));
  EXPECT_TRUE(fs::exists(home / "Update.cfg"));
  EXPECT_TRUE(callvane->running());
}

}  // namespace
}  // namespace callvane::test
