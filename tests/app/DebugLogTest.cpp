/*
 * Checks the debug log by writing lines and reading the file back from a temporary folder, with a
 * fake clock so that the time stamps are known. The cases cover the line layout, the Debug switch,
 * the masking of secrets, and a file or folder that is gone.
 */
#include "app/DebugLog.h"

#include <gtest/gtest.h>

#include "support/Fakes.h"
#include "support/TempDir.h"

namespace callvane {
namespace {

using test::ReadFile;
using test::TempDir;

class DebugLogTest : public testing::Test {
 protected:
  // The log is built from the folder and the clock, so both must be declared before it.
  TempDir dir;
  test::FakeClock clock;
  DebugLog log{dir.path(), clock};
  std::string logText() { return ReadFile(dir / "CallvaneDebugLog.txt"); }
};

TEST_F(DebugLogTest, LineLayout) {
  clock.set({2009, 1, 4, 19, 59, 0});
  log.DebugWrite("Form_Unload  -> ", "");
  // The two spaces before the equals sign in the expected text come from the label's own trailing
  // space and the " = " that the log adds.
  log.DebugWrite("Label ", "value");
  EXPECT_EQ(logText(),
            "01/04/2009 7:59:00 PM - Form_Unload  ->  = \r\n"
            "01/04/2009 7:59:00 PM - Label  = value\r\n");
}

TEST_F(DebugLogTest, MultiLineValueIsWrittenAsItIs) {
  clock.set({2026, 12, 16, 0, 5, 9});
  log.DebugWrite("Page ", "first\r\nsecond");
  EXPECT_EQ(logText(), "12/16/2026 12:05:09 AM - Page  = first\r\nsecond\r\n");
}

TEST_F(DebugLogTest, DeletedFileStartsAgainWithTheNextLine) {
  log.DebugWrite("a", "1");
  std::filesystem::remove(dir / "CallvaneDebugLog.txt");
  log.DebugWrite("b", "2");
  // Only the new line may be there: the file is created afresh, and earlier lines are not written
  // again.
  EXPECT_EQ(logText().find(" - a = "), std::string::npos);
  EXPECT_NE(logText().find(" - b = 2\r\n"), std::string::npos);
}

TEST_F(DebugLogTest, TimedLineCarriesTheTimeInItsLabelAndOnlyWhenOn) {
  clock.set({2026, 3, 1, 12, 0, 0});
  log.TimedDebugWrite("Posted 20,0 to Logger32 ", "WebLookup");
  // DebugWrite writes even with Debug off, as the tests above rely on; the timed form checks the
  // switch itself.
  EXPECT_FALSE(std::filesystem::exists(dir / "CallvaneDebugLog.txt"));
  log.Debug = true;
  log.TimedDebugWrite("Posted 20,0 to Logger32 ", "WebLookup");
  EXPECT_EQ(logText(),
            "03/01/2026 12:00:00 PM - Posted 20,0 to Logger32 03/01/2026 12:00:00 PM ->  = WebLookup\r\n");
}

TEST_F(DebugLogTest, SecretsNeverReachTheFile) {
  log.AddSecret("hunter2");
  log.AddSecret("Not Set");  // a placeholder, not a secret
  // The secret occurs twice in one value, so masking only the first would fail.
  log.DebugWrite("login ", "password=hunter2;key=hunter2");
  log.DebugWrite("type ", "Not Set");
  const std::string text = logText();
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  EXPECT_NE(text.find("password=********;key=********"), std::string::npos);
  EXPECT_NE(text.find("Not Set"), std::string::npos);
}

TEST_F(DebugLogTest, UnwritableFolderLosesTheLineQuietly) {
  DebugLog nowhere(dir / "missing" / "folder", clock);
  nowhere.DebugWrite("a", "b");  // no throw, no file
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

}  // namespace
}  // namespace callvane
