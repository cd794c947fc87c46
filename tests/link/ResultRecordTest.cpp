/*
 * Follows a lookup result from ProgramState's LookupRecord into Lookup.dat and on to Logger32. A
 * test sets the first field in the shared state, LogRecordAppend adds further fields to it, and
 * HandOffRecord writes the record as one line and then posts to a Logger32 window if there is one.
 * The order matters: a failed write ends the request before anything is posted. The windows,
 * dialogs and clock come from the test platform and can be inspected, while the files are real
 * ones in a temporary folder.
 */
#include "link/ResultRecord.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/DebugLog.h"
#include "app/ProgramState.h"
#include "platform/Timer.h"
#include "support/TempDir.h"
#include "support/TestPlatform.h"

namespace callvane::test {
namespace {

class ResultRecordTest : public ::testing::Test {
 protected:
  // The record of an invented station, field by field as a producer appends them.
  void AppendFullRecord() {
    // Assigning the first field starts a new record and discards the one before. With the 21
    // values appended below it makes 22 fields.
    state.LookupRecord = "ZZ9ZZZ";
    for (const char* value :
         {"JOHN Q", "DOE",   "1 MAIN ST",     "ANYTOWN", "CT", "06000", "USA", "E", "",  "HARTFORD", "FN31",
          "41.7",   "-72.7", "Not Available", "",        "",   "",      "",    "",  "N", "Y"})
      record.LogRecordAppend(value);
  }
  // The post shows up in tp.windows.posted at once, but received is filled by the procedure, which
  // runs when tp.loop is pumped.
  WindowHandle OpenLogger32() {
    return tp.windows.createWindow("Logger32",
                                   [this](WindowHandle, std::uint32_t m, std::uintptr_t w, std::intptr_t l) {
                                     received.push_back({0, m, w, l});
                                     return 0;
                                   });
  }
  std::string Dat() const { return ReadFile(dir / "Lookup.dat"); }

  // The order of these members matters: log and record are constructed from the ones declared
  // above them.
  TempDir dir;
  TestPlatform tp;
  ProgramState state;
  DebugLog log{dir.path(), tp.clock};
  ResultRecord record{state, log, tp.windows, dir.path()};
  std::vector<FakeWindowSystem::Posted> received;
};

TEST_F(ResultRecordTest, FullRecordIsOneLineOf22Fields) {
  AppendFullRecord();
  // The five empty values after "Not Available" appear as six bars in a row. Empty fields keep
  // their place, so N and Y stay the last two.
  const std::string expected =
      "ZZ9ZZZ|JOHN Q|DOE|1 MAIN ST|ANYTOWN|CT|06000|USA|E||HARTFORD|FN31|41.7|-72.7|Not Available||||||N|Y";
  EXPECT_EQ(state.LookupRecord, expected);
  EXPECT_EQ(std::count(expected.begin(), expected.end(), '|'), 21);
  ASSERT_TRUE(record.HandOffRecord("HandleHTTP"));
  // The record in memory has no line end; the hand-off adds the CR LF.
  EXPECT_EQ(Dat(), expected + "\r\n");
}

// Every value stays one field of one line: CR, LF and "|" become blanks, then the spaces
// around the value go. Tabs are kept.
TEST_F(ResultRecordTest, AppendMakesEveryValueOneField) {
  struct Case {
    const char* value;
    const char* field;
  };
  // Each character is replaced by one blank and inner blanks are not merged: CR LF inside an
  // address leaves two, and " | " leaves three. At the ends the blanks are trimmed, so "|\r\n|"
  // turns into four blanks and then into nothing.
  const Case cases[] = {
      {"  DOE  ", "DOE"},
      {"     ", ""},
      {"", ""},
      {" A B ", "A B"},
      {"\tDOE\r\n", "\tDOE"},
      {"1 MAIN ST\r\nAPT 2", "1 MAIN ST  APT 2"},
      {"VIA BURO | DIRECT", "VIA BURO   DIRECT"},
      {"|\r\n|", ""},
      {"A\rB\nC", "A B C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    state.LookupRecord = "ZZ9ZZZ";
    record.LogRecordAppend(c.value);
    EXPECT_EQ(state.LookupRecord, std::string("ZZ9ZZZ|") + c.field);
  }
}

// The producer sets the first field itself; it is made one field when the next is appended.
TEST_F(ResultRecordTest, FirstFieldOfEachNewRecordIsOneFieldToo) {
  // If the bar in "ZZ|9ZZZ" survived, the line would hold 22 bars, that is 23 fields, and the
  // later values would each move one place.
  for (const char* first : {"ZZ|9ZZZ", "ZZ9\r\nZZZ"}) {
    SCOPED_TRACE(first);
    state.LookupRecord = first;
    // The value at i == 2 has a bar of its own, so a first field and a later one are both cleaned
    // within the same record.
    for (int i = 0; i < 21; ++i) record.LogRecordAppend(i == 2 ? "A|B" : "X");
    ASSERT_TRUE(record.HandOffRecord("WebLookup"));
    const std::string line = Dat();
    // The first CR LF must be the one at the very end, so there is none inside the line. The count
    // of line feeds below also catches a lone one.
    ASSERT_EQ(line.find("\r\n"), line.size() - 2) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '|'), 21) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
  }
}

// Skipping an empty value would move DOE into the place of the first name.
TEST_F(ResultRecordTest, EmptyFirstNameGivesAdjacentSeparators) {
  state.LookupRecord = "ZZ9ZZZ";
  record.LogRecordAppend("");
  record.LogRecordAppend("DOE");
  EXPECT_EQ(state.LookupRecord, "ZZ9ZZZ||DOE");
}

TEST_F(ResultRecordTest, SpecialRecordsAreWrittenAsTheyAre) {
  // These texts are handed off without an append, so their closing bar stays. Even an empty record
  // produces a line, which then consists of CR LF alone.
  for (const std::string& special : {std::string("zz9zzz not found in lookup database|"),
                                     std::string("See QRZ.com for Details|"), std::string()}) {
    SCOPED_TRACE(special);
    state.LookupRecord = special;
    ASSERT_TRUE(record.HandOffRecord("WebLookup"));
    EXPECT_EQ(Dat(), special + "\r\n");
  }
}

// A special record keeps its own "|", but a line break in the call sign cannot split it.
TEST_F(ResultRecordTest, SpecialRecordWithALineBreakStaysOneLine) {
  state.LookupRecord = std::string("zz9\r\nzzz") + " not found in lookup database|";
  ASSERT_TRUE(record.HandOffRecord("WebLookup"));
  // CR and LF turn into one blank each, hence the two blanks. The hand-off leaves bars alone,
  // since it cannot tell a separator from a bar inside a value.
  EXPECT_EQ(Dat(), "zz9  zzz not found in lookup database|\r\n");
}

TEST_F(ResultRecordTest, RecordIsWrittenInWindows1252) {
  // UTF-8 in memory, one byte per character in the file: C3 A9 becomes E9, C3 BC becomes FC, and
  // the three bytes of the euro sign become 80.
  state.LookupRecord = "ZZ9ZZZ|Jos\xC3\xA9|M\xC3\xBCller \xE2\x82\xAC";  // José, Müller €
  ASSERT_TRUE(record.HandOffRecord("WebLookup"));
  EXPECT_EQ(Dat(), "ZZ9ZZZ|Jos\xE9|M\xFCller \x80\r\n");
}

TEST_F(ResultRecordTest, OlderMultiLineFileIsReplacedByOneLine) {
  // The old content is longer than the new record, so writing over it without cutting it off would
  // leave old lines behind the new one.
  WriteFile(dir / "Lookup.dat",
            "OLD1|A|B\r\nOLD2|C|D\r\nOLD3 and a much longer third line than the new one\r\n");
  state.LookupRecord = "ZZ9ZZZ|X";
  ASSERT_TRUE(record.HandOffRecord("WebLookup"));
  EXPECT_EQ(Dat(), "ZZ9ZZZ|X\r\n");
}

TEST_F(ResultRecordTest, Logger32IsToldWithLogger32One20And0) {
  const WindowHandle logger32 = OpenLogger32();
  state.LookupRecord = "ZZ9ZZZ";
  ASSERT_TRUE(record.HandOffRecord("WebLookup"));
  ASSERT_EQ(tp.windows.posted.size(), 1u);
  EXPECT_EQ(tp.windows.posted[0].hwnd, logger32);
  // Registering the name again returns the number that the record posted with, so the test needs
  // no fixed number.
  EXPECT_EQ(tp.windows.posted[0].msg, tp.windows.registerWindowMessage("Logger32 1"));
  EXPECT_EQ(tp.windows.posted[0].wParam, 20u);
  EXPECT_EQ(tp.windows.posted[0].lParam, 0);
  tp.loop.doEvents();
  EXPECT_EQ(received.size(), 1u);
}

// Logger32's window is looked for until one is found, then kept until a post to it fails
// (that Logger32 has closed): the next hand-off looks again and tells the one running now.
TEST_F(ResultRecordTest, Logger32WindowIsKeptUntilAPostToItFails) {
  // Counts the searches and then does the normal one, which shows whether a hand-off searched or
  // used the window it had kept.
  struct CountingWindows : FakeWindowSystem {
    using FakeWindowSystem::FakeWindowSystem;
    WindowHandle findWindow(const std::string& title) override {
      ++finds;
      return FakeWindowSystem::findWindow(title);
    }
    int finds = 0;
  } windows{tp.loop};
  // The fixture's record is tied to tp.windows, so a separate one is needed to reach the counting
  // windows.
  ResultRecord counted(state, log, windows, dir.path());
  std::vector<WindowHandle> told;
  const auto open_logger32 = [&] {
    return windows.createWindow("Logger32",
                                [&](WindowHandle hwnd, std::uint32_t, std::uintptr_t, std::intptr_t) {
                                  told.push_back(hwnd);
                                  return std::intptr_t{0};
                                });
  };
  const auto hand_off = [&] {
    state.LookupRecord = "ZZ9ZZZ";
    ASSERT_TRUE(counted.HandOffRecord("WebLookup"));
    tp.loop.doEvents();
  };

  hand_off();  // none running yet
  const WindowHandle first = open_logger32();
  hand_off();
  hand_off();
  // The first hand-off searches in vain, the second searches and finds the window, and the third
  // uses the one it kept: two searches for three hand-offs.
  EXPECT_EQ(windows.finds, 2);
  EXPECT_EQ(told, (std::vector<WindowHandle>{first, first}));

  windows.destroyWindow(first);
  const WindowHandle second = open_logger32();
  hand_off();
  hand_off();
  // The post to the closed window fails, which causes the third search, and the same hand-off
  // still reaches the new window. The one after it needs no search.
  EXPECT_EQ(windows.finds, 3);
  EXPECT_EQ(told, (std::vector<WindowHandle>{first, first, second, second}));
}

TEST_F(ResultRecordTest, WithoutLogger32TheFileIsWrittenAnyway) {
  state.LookupRecord = "ZZ9ZZZ";
  // A missing Logger32 does not count as a failure: the result reports the written file.
  EXPECT_TRUE(record.HandOffRecord("WebLookup"));
  EXPECT_EQ(Dat(), "ZZ9ZZZ\r\n");
  EXPECT_TRUE(tp.windows.posted.empty());
}

TEST_F(ResultRecordTest, TimedDebugLines) {
  log.Debug = true;
  OpenLogger32();
  state.LookupRecord = "ZZ9ZZZ";
  record.LogRecordAppend(" DOE ");
  record.HandOffRecord("HandleHTTP");
  const std::string text = ReadFile(log.logPath());
  // The line shows the record after the append, with the blanks around DOE already gone. The time
  // comes from the test clock, so it can be compared as text.
  EXPECT_NE(text.find("LogRecordAppend 12/16/2026 9:30:00 AM ->  = ZZ9ZZZ|DOE\r\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Posted 20,0 to Logger32 12/16/2026 9:30:00 AM ->  = HandleHTTP\r\n"),
            std::string::npos)
      << text;
}

TEST_F(ResultRecordTest, NoDebugLinesWhenDebugIsOff) {
  state.LookupRecord = "ZZ9ZZZ";
  record.LogRecordAppend("DOE");
  record.HandOffRecord("HandleHTTP");
  // With Debug off, the log file is not even created.
  EXPECT_FALSE(std::filesystem::exists(log.logPath()));
}

// A file that cannot be replaced stops the hand-off: Logger32 is not told, the request ends
// (lookup state and timeout cleared) and the user is told once, until a write works again.
TEST_F(ResultRecordTest, UnwritableFileEndsTheRequestAndTellsTheUserOnce) {
  OpenLogger32();
  Timer timeout(tp.loop, std::chrono::milliseconds(45000));
  // Unlike the fixture's record, this one is given the dialogs and the timeout timer, which it
  // needs to tell the user and to stop the running request.
  ResultRecord told(state, log, tp.windows, dir.path(), &tp.dialogs, &timeout);
  // Sets up a lookup in progress, so that each value checked after the failed hand-off has really
  // been changed by it.
  const auto fail_once = [&](ResultRecord& r) {
    state.DoingLookup = true;
    state.SearchString = "ZZ9ZZZ";
    state.LookupRecord = "ZZ9ZZZ";
    timeout.setEnabled(true);
    EXPECT_FALSE(r.HandOffRecord("WebLookup"));
    EXPECT_FALSE(state.DoingLookup);
    EXPECT_EQ(state.SearchString, "");
    EXPECT_FALSE(timeout.enabled());
  };
  {
    SCOPED_TRACE("folder missing");
    // A record of its own: the message it shows does not use up the one that told shows in the
    // next block.
    ResultRecord nowhere(state, log, tp.windows, dir / "missing", &tp.dialogs, &timeout);
    fail_once(nowhere);
    ASSERT_EQ(tp.dialogs.boxes.size(), 1u);
    EXPECT_NE(tp.dialogs.boxes[0].text.find((dir / "missing" / "Lookup.dat").string()), std::string::npos)
        << tp.dialogs.boxes[0].text;
  }
  {
    SCOPED_TRACE("Lookup.dat cannot be replaced");
    tp.dialogs.boxes.clear();
    // A folder that is not empty stands where the file should go. It can be neither opened for
    // writing nor replaced by a file, and this holds for root too, unlike missing permissions.
    std::filesystem::create_directories(dir / "Lookup.dat" / "inside");
    fail_once(told);
    fail_once(told);
    ASSERT_EQ(tp.dialogs.boxes.size(), 1u);
    EXPECT_EQ(tp.dialogs.boxes[0].title, "Callvane");
    EXPECT_NE(tp.dialogs.boxes[0].text.find((dir / "Lookup.dat").string()), std::string::npos);
  }
  // Logger32's window has been open since the start, so an empty list means that the failed
  // hand-offs stopped before the post.
  EXPECT_TRUE(tp.windows.posted.empty());
  {
    SCOPED_TRACE("written again, then not");
    std::filesystem::remove_all(dir / "Lookup.dat");
    state.LookupRecord = "ZZ9ZZZ";
    EXPECT_TRUE(told.HandOffRecord("WebLookup"));
    std::filesystem::remove(dir / "Lookup.dat");
    std::filesystem::create_directories(dir / "Lookup.dat" / "inside");
    fail_once(told);
    // One box is left from the block before. The successful write in between makes the next
    // failure count as new, which adds the second.
    EXPECT_EQ(tp.dialogs.boxes.size(), 2u);
  }
}

// A read-only current directory, seen by an ordinary user (root would write anyway).
TEST_F(ResultRecordTest, ReadOnlyCurrentDirectoryStopsTheHandOff) {
#ifdef _WIN32
  GTEST_SKIP()
      << "needs fork and POSIX folder permissions (a read-only folder attribute does not stop writes on "
         "Windows)";
#else
  WriteFile(dir / "Lookup.dat", "OLD|A\r\n");
  std::filesystem::permissions(dir.path(),
                               std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                   std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                   std::filesystem::perms::others_exec);
  // The mode set above lets others read and enter but not write. Root's child switches to another
  // user and is bound by that; an ordinary user's child still owns the folder, so the owner's
  // write permission must go as well.
  if (geteuid() != 0)
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
  OpenLogger32();
  // The user id and the current directory belong to the whole process, so they are changed in a
  // child and the test process keeps its own.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && setuid(65534) != 0) _exit(10);
    if (chdir(dir.path().c_str()) != 0) _exit(11);
    ResultRecord here(state, log, tp.windows);
    state.LookupRecord = "ZZ9ZZZ";
    const bool handed_off = here.HandOffRecord("WebLookup");
    // The child works on copies of the state and the windows, so its findings travel in the exit
    // status: 1 handed off, 2 Logger32 told, 0 neither; 10 and 11 mean that the setup failed.
    _exit(handed_off ? 1 : (tp.windows.posted.empty() ? 0 : 2));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The failed hand-off must leave the earlier record whole, not emptied or cut short.
  EXPECT_EQ(Dat(), "OLD|A\r\n");
#endif
}

TEST_F(ResultRecordTest, DefaultFolderIsTheCurrentDirectory) {
  const auto before = std::filesystem::current_path();
  TempDir elsewhere;
  std::filesystem::current_path(elsewhere.path());
  ResultRecord here(state, log, tp.windows);
  state.LookupRecord = "ZZ9ZZZ";
  const bool ok = here.HandOffRecord("WebLookup");
  // The current directory is shared by the whole process, so it is restored before the checks and
  // before the temporary folder is removed.
  std::filesystem::current_path(before);
  EXPECT_TRUE(ok);
  EXPECT_EQ(ReadFile(elsewhere / "Lookup.dat"), "ZZ9ZZZ\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "Lookup.dat"));
}

}  // namespace
}  // namespace callvane::test
