// The update check over fakes: the settings file in a temporary program folder, the version
// file behind the transfer port, a clock the test sets.
#include "update/UpdateCheck.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/Application.h"
#include "platform/headless/HeadlessFormView.h"
#include "support/TempDir.h"
#include "support/TestPlatform.h"

namespace callvane {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Both addresses are only keys into the fake transfer port. kVersionFile must equal the address
// the check builds from UpdateBase, since a reply stored under any other address would leave the
// fetch unanswered, which counts as a refused connection.
constexpr const char* kBase = "http://127.0.0.1:9";
const std::string kVersionFile = std::string(kBase) + "/files/Callvane.txt";

// Members are built in declaration order and destroyed in reverse: the platform comes from tp, app
// takes the platform and the view, and check takes app. Moving one above what it is built from
// would hand out an object that does not exist yet.
class UpdateCheckTest : public testing::Test {
 protected:
  // Wire fills the entries of app.subsystems that later tests call as the menu and the About
  // window would. ShowDownload is replaced by a counter, so a test can tell how often the download
  // window would have opened.
  UpdateCheckTest() {
    app.config.UpdateBase = kBase;
    check.Wire(app.subsystems);
    check.ShowDownload = [this] { ++downloads_shown; };
  }

  // Replaces the whole file, so keys written by an earlier round of a loop are gone. The caller
  // ends each line with its own CR LF.
  void settingsFile(const std::string& lines) { WriteFile(dir / "Callvane.ini", "[Settings]\r\n" + lines); }
  std::string ini(const std::string& key) const { return app.settings.ReadIniValue(key, "<none>"); }
  void serve(const std::string& body, long status = 200) {
    tp.inet.replies[kVersionFile] = FetchResult{body, status, ""};
  }
  // Counts every transfer asked of the port, whatever its address, so an unexpected second request
  // shows up too.
  int versionFetches() const { return static_cast<int>(tp.inet.fetched.size()); }

  TempDir dir;
  test::TestPlatform tp;
  Platform platform = tp.platform();
  HeadlessFormView<MainControl> view;
  Application app{platform, dir.path(), view};
  UpdateCheck check{app};
  int downloads_shown = 0;
};

// Running 1.1.53 against what the update server's version file says.
TEST_F(UpdateCheckTest, VersionFileDecidesWhetherANewerVersionExists) {
  struct Case {
    const char* body;
    long status;
    bool newer;
  };
  // Versions are compared as text once the dots are removed: "1.1.54" becomes "1154", which sorts
  // after "1153". Text order alone is not enough, because "garbage" also sorts after "1153" and
  // yet must not count as newer.
  const Case cases[] = {
      {"1.1.54", 200, true},
      {"1.2", 200, true},  // "12" sorts after "1153"
      {"2", 200, true},
      {"1.1.53", 200, false},
      {"1.1.100", 200, false},  // "11100" sorts before "1153": text, not number
      {"1.1.52", 200, false},
      {"1.1.54   ", 200, true},  // blanks trimmed
      {"1.15.4", 200, true},     // every dot goes
      {"1.1.54\r\n", 200, true},
      {"", 200, false},
      {"   ", 200, false},
      {"garbage", 200, false},
      {"1.1.54-beta", 200, false},
      {"-1.1.54", 200, false},
      {"<html><body><h1>404 Not Found</h1></body></html>", 404, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("body \"") + c.body + "\"");
    // Fresh settings in each round keep the day rule and an earlier answer from suppressing the
    // next check.
    settingsFile("");
    downloads_shown = 0;
    serve(c.body, c.status);
    check.CheckforUpdate();
    EXPECT_EQ(ini("UpdateAvailable"), c.newer ? "True" : "False");
    EXPECT_EQ(downloads_shown, c.newer ? 1 : 0);
    EXPECT_EQ(ini("LastUpdateCheck"), "12/16/2026 9:30:00 AM");
    EXPECT_EQ(std::filesystem::exists(dir / "Update.cfg"), c.newer);
    // Without this, the file left by a newer version would make the next round's existence test
    // fail.
    std::filesystem::remove(dir / "Update.cfg");
  }
}

TEST_F(UpdateCheckTest, UnreachableServerCountsAsNothingNewAndStartsANewDay) {
  // Both keys start as True, so reading False afterwards proves that the failed check wrote them.
  settingsFile("UpdateAvailable=True\r\nAskedAboutUpdate=True\r\n");
  check.CheckforUpdate();  // no reply scripted: the connection is refused
  EXPECT_EQ(versionFetches(), 1);
  EXPECT_EQ(ini("UpdateAvailable"), "False");
  EXPECT_EQ(ini("AskedAboutUpdate"), "False");
  EXPECT_EQ(ini("LastUpdateCheck"), "12/16/2026 9:30:00 AM");
  EXPECT_EQ(downloads_shown, 0);
}

// Hour boundaries between the last check and now, not elapsed time: more than 24 runs a check.
TEST_F(UpdateCheckTest, OnceADayByHourBoundaries) {
  struct Case {
    const char* stored;  // nullptr: no key
    LocalDateTime now;
    bool checks;
  };
  // Only the hour fields and dates matter. From 7:59 to 7:59 the next day crosses 24 full hours,
  // which is not more than 24; one minute later 8:00 is the 25th. From 7:00:00 to 7:59:59 the next
  // day is still 24, though almost 25 hours have passed.
  const Case cases[] = {
      {nullptr, {2026, 12, 16, 9, 30, 0}, true},                   // first run: the default lies long ago
      {"12/15/2026 7:59:00 AM", {2026, 12, 16, 7, 59, 0}, false},  // 24 boundaries
      {"12/15/2026 7:59:00 AM", {2026, 12, 16, 8, 0, 0}, true},    // 25 boundaries, 24 h 1 min
      {"12/15/2026 7:00:00 AM", {2026, 12, 16, 7, 59, 59}, false},
      {"12/16/2026 9:00:00 AM", {2026, 12, 16, 9, 30, 0}, false},
      {"12/20/2026 9:00:00 AM", {2026, 12, 16, 9, 30, 0}, false},  // clock set back
      {"not a date", {2026, 12, 16, 9, 30, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "(absent)");
    settingsFile(c.stored ? std::string("LastUpdateCheck=") + c.stored + "\r\n" : std::string());
    tp.inet.fetched.clear();
    tp.clock.set(c.now);
    serve("1.1.53");
    check.CheckforUpdate();
    EXPECT_EQ(versionFetches(), c.checks ? 1 : 0);
    // A skipped check must leave the key absent, not write False.
    EXPECT_EQ(ini("UpdateAvailable"), c.checks ? "False" : "<none>");
    if (!c.checks) {
      EXPECT_EQ(ini("LastUpdateCheck"), c.stored ? c.stored : "<none>");
    }
  }
}

TEST_F(UpdateCheckTest, NothingNewWritesItsThreeKeysInOrder) {
  settingsFile("");
  serve("1.1.53");
  check.CheckforUpdate();
  // Comparing the whole file pins the order as well as the values. LastUpdateCheck comes last, so
  // whoever sees it change can rely on the other two being written; the end-to-end test waits on
  // it for that reason.
  EXPECT_EQ(ReadFile(dir / "Callvane.ini"),
            "[Settings]\r\nAskedAboutUpdate=False\r\nUpdateAvailable=False\r\n"
            "LastUpdateCheck=12/16/2026 9:30:00 AM\r\n");
}

TEST_F(UpdateCheckTest, DeclinedDownloadIsNotOfferedAgainButTheNewsIsKept) {
  // AskedAboutUpdate=True stands for a download already declined: the check still records the
  // newer version but neither writes Update.cfg nor opens the window.
  settingsFile("AskedAboutUpdate=True\r\n");
  serve("1.1.54");
  check.CheckforUpdate();
  EXPECT_EQ(ini("UpdateAvailable"), "True");
  EXPECT_EQ(ini("AskedAboutUpdate"), "True");
  EXPECT_EQ(ini("LastUpdateCheck"), "12/16/2026 9:30:00 AM");
  EXPECT_EQ(downloads_shown, 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "Update.cfg"));

  // A later day with nothing new forgets the refusal.
  tp.clock.set({2026, 12, 17, 10, 0, 0});
  // From 9:30 on the 16th to 10:00 on the 17th is 25 hour boundaries, just enough for a new check;
  // at 9:59 it would be 24 and nothing would be fetched.
  serve("1.1.53");
  check.CheckforUpdate();
  EXPECT_EQ(ini("AskedAboutUpdate"), "False");
  EXPECT_EQ(ini("UpdateAvailable"), "False");
}

TEST_F(UpdateCheckTest, DebugLinesFrameTheCheck) {
  settingsFile("");
  app.log.Debug = true;
  serve("1.1.54");
  check.CheckforUpdate();
  const std::string log = ReadFile(app.log.logPath());
  EXPECT_NE(log.find(" - Start CheckforUpdate 12/16/2026 9:30:00 AM ->  = "), std::string::npos) << log;
  // The version is logged in the form used for comparing, without its dots.
  EXPECT_NE(log.find(" - CheckforUpdate Ver12/16/2026 9:30:00 AM ->  = 1154\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" - End CheckforUpdate 12/16/2026 9:30:00 AM ->  = \r\n"), std::string::npos) << log;
}

// The About window's check: no day rule, no refusal, a box when there is nothing new.
TEST_F(UpdateCheckTest, AboutCheckOffersANewerVersionEvenWhenDeclined) {
  // Either key would hold back the daily check: the download was declined, and 9:00 to 9:30
  // crosses no hour boundary.
  settingsFile("AskedAboutUpdate=True\r\nLastUpdateCheck=12/16/2026 9:00:00 AM\r\n");
  serve("1.1.54");
  Subsystems::Call(app.subsystems.AboutCheckforUpdate);
  EXPECT_EQ(ini("UpdateAvailable"), "True");
  EXPECT_EQ(downloads_shown, 1);
  EXPECT_TRUE(std::filesystem::exists(dir / "Update.cfg"));
  EXPECT_EQ(ini("AskedAboutUpdate"), "True");
  // The stored time stays as it was, so a check by hand does not put off the next daily one.
  EXPECT_EQ(ini("LastUpdateCheck"), "12/16/2026 9:00:00 AM");
  EXPECT_TRUE(tp.dialogs.boxes.empty());
}

TEST_F(UpdateCheckTest, AboutCheckSaysSoWhenNothingIsNew) {
  for (const char* body : {"1.1.53", "", "<html>error</html>"}) {
    SCOPED_TRACE(body);
    settingsFile("");
    tp.dialogs.boxes.clear();
    serve(body);
    Subsystems::Call(app.subsystems.AboutCheckforUpdate);
    ASSERT_EQ(tp.dialogs.boxes.size(), 1u);
    EXPECT_EQ(tp.dialogs.boxes[0].text, "No New Updates available.");
    EXPECT_EQ(tp.dialogs.boxes[0].buttons, Dialogs::Buttons::Ok);
    EXPECT_EQ(tp.dialogs.boxes[0].title, "Callvane");
    // With nothing new, this check writes no key at all, unlike the daily one.
    EXPECT_EQ(ReadFile(dir / "Callvane.ini"), "[Settings]\r\n");
    EXPECT_EQ(downloads_shown, 0);
  }
}

TEST_F(UpdateCheckTest, UpdateCfgIsWrittenWholeWithFiveCrLfLines) {
  // The old content is longer than the new, so a write that did not truncate would leave a tail of
  // x.
  WriteFile(dir / "Update.cfg", std::string(500, 'x'));
  app.state.SearchString = "ZZ9ZZZ";
  Subsystems::Call(app.subsystems.mnuUpdateAvailable_Click);
  const std::string folder = std::filesystem::absolute(dir.path()).lexically_normal().string();
  ASSERT_NE(folder.back(), '/');
  EXPECT_EQ(ReadFile(dir / "Update.cfg"), "ZZ9ZZZ\r\n" + folder + "\r\n2\r\n" + kBase +
                                              "/files/CallvaneUpdater.exe\r\n" + kBase +
                                              "/files/Callvane.zip\r\n");
  EXPECT_EQ(downloads_shown, 1);

  app.state.SearchString.clear();
  Subsystems::Call(app.subsystems.mnuUpdateAvailable_Click);
  // An empty SearchString still takes up its line, which keeps the following lines at their
  // places. The length is two line breaks of two characters plus the folder.
  EXPECT_EQ(ReadFile(dir / "Update.cfg").substr(0, 2 + folder.size() + 2), "\r\n" + folder + "\r\n");
}

TEST_F(UpdateCheckTest, UpdateCfgThatCannotBeReplacedIsReportedAndTheWindowStillOpens) {
  // A directory with something in it can neither be opened as a file for writing nor removed by a
  // plain delete, so replacing Update.cfg must fail.
  std::filesystem::create_directories(dir / "Update.cfg" / "busy");
  Subsystems::Call(app.subsystems.mnuUpdateAvailable_Click);
  ASSERT_EQ(tp.dialogs.boxes.size(), 2u);
  EXPECT_NE(tp.dialogs.boxes[0].text.find(" Callvane.wndCallvane.mnuUpdateAvailable_Click 2"),
            std::string::npos);
  EXPECT_NE(tp.dialogs.boxes[1].text.find(" Callvane.wndCallvane.mnuUpdateAvailable_Click 3"),
            std::string::npos);
  EXPECT_EQ(downloads_shown, 1);
}

// Start-up after the updater ran: FinishUpdate tidies, then the menu item follows UpdateAvailable.
TEST_F(UpdateCheckTest, FinishUpdateAtStartUpRemovesTheUpdaterAndWaits) {
  struct Case {
    bool updater_present;
    const char* update_available;
    bool menu_shown;
  };
  // Each case builds its own program, because start-up has to run on a folder prepared beforehand.
  for (const Case c : {Case{true, "True", true}, Case{true, "False", false}, Case{false, "False", false}}) {
    SCOPED_TRACE(c.updater_present);
    TempDir home;
    HeadlessFormView<MainControl> v;
    test::TestPlatform p;
    Platform ports = p.platform();
    Application a{ports, home.path(), v};
    UpdateCheck u{a};
    // Wiring has to come before Form_Load, which reaches the update code through the subsystems.
    u.Wire(a.subsystems);
    WriteFile(home / "Callvane.ini",
              std::string("[Settings]\r\nUpdating=True\r\nUpdateAvailable=") + c.update_available + "\r\n");
    if (c.updater_present) WriteFile(home / "CallvaneUpdater.exe", "updater");
    const auto before = p.loop.now();
    ASSERT_EQ(a.main.Form_Load(), MainWindow::LoadResult::Loaded);
    EXPECT_EQ(a.settings.ReadIniValue("Updating", ""), "False");
    EXPECT_FALSE(std::filesystem::exists(home / "CallvaneUpdater.exe"));
    // Equality tests both directions: at least a second passes on the loop's clock when the
    // updater was there, and less when it was not.
    EXPECT_EQ(p.loop.now() - before >= std::chrono::milliseconds(1000), c.updater_present);
    EXPECT_EQ(v.isVisible(MainControl::mnuUpdateAvailable), c.menu_shown);
  }
}

TEST_F(UpdateCheckTest, FinishUpdateHidesTheMenuItem) {
  // Shown first, so that the hiding can be observed. At start-up the item can reappear afterwards,
  // when UpdateAvailable is True.
  view.setVisible(MainControl::mnuUpdateAvailable, true);
  settingsFile("Updating=True\r\n");
  check.FinishUpdate();
  EXPECT_FALSE(view.isVisible(MainControl::mnuUpdateAvailable));
  EXPECT_EQ(ini("Updating"), "False");
}

}  // namespace
}  // namespace callvane
