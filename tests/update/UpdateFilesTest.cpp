// The download window's reading of Update.cfg and the installer's all-or-nothing copy, on
// real files in a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "update/FolderSwap.h"
#include "update/UpdateConfig.h"

namespace callvane {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Writes a file, making its folders.
void Put(const fs::path& p, const std::string& content) {
  // Folders that already exist are accepted here, so several files can be put side by side in one
  // folder.
  fs::create_directories(p.parent_path());
  WriteFile(p, content);
}

TEST(UpdateConfigTest, ReadsWhatTheDownloadWindowNeeds) {
  struct Case {
    const char* name;
    std::string text;
    std::string storage;
    // The number expected after parsing, which can differ from the one in the text: a count of 4
    // with a single address gives 1, and -3 gives 0.
    int files;
    std::vector<std::string> urls;  // slots 1..
    // Does not mean that the count matches the addresses: a count of 4 with one address, or of -3,
    // still counts as complete. A count that is no number, a ninth line or an empty text does not.
    bool complete;
  };
  // A negative count and an unreadable one differ: both give 0 files, but after -3 the address is
  // still kept in its slot, while after "two" the address list stays empty.
  const Case cases[] = {
      {"AsWritten",
       "ZZ9ZZZ\r\n/home/op/cv\r\n2\r\nhttp://u/files/A.exe\r\nhttp://u/files/B.zip\r\n",
       "/home/op/cv",
       2,
       {"http://u/files/A.exe", "http://u/files/B.zip"},
       true},
      {"EmptyFirstLine", "\r\n/d\r\n1\r\nhttp://u/x\r\n", "/d", 1, {"http://u/x"}, true},
      {"BareLineFeeds", "\n/d\n1\nhttp://u/x\n", "/d", 1, {"http://u/x"}, true},
      // More files named than addresses given: only what is there is fetched.
      {"CountAboveAddresses", "\r\n/d\r\n4\r\nhttp://u/x\r\n", "/d", 1, {"http://u/x"}, true},
      {"CountNotANumber", "\r\n/d\r\ntwo\r\nhttp://u/x\r\n", "/d", 0, {}, false},
      {"NegativeCount", "\r\n/d\r\n-3\r\nhttp://u/x\r\n", "/d", 0, {"http://u/x"}, true},
      {"MoreThanEightLines",
       "\r\n/d\r\n5\r\na\r\nb\r\nc\r\nd\r\ne\r\nf\r\n",
       "/d",
       5,
       {"a", "b", "c", "d", "e"},
       false},
      {"Empty", "", "", 0, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UpdateConfig cfg = UpdateConfig::Parse(c.text);
    EXPECT_EQ(cfg.StorageDir, c.storage);
    EXPECT_EQ(cfg.NumofFiles, c.files);
    // The next line steps past slot 0, which would be undefined on an empty vector, so the size
    // check must stop the test rather than only record a failure.
    ASSERT_GE(cfg.DownloadUrls.size(), 1u);
    EXPECT_EQ(std::vector<std::string>(cfg.DownloadUrls.begin() + 1, cfg.DownloadUrls.end()), c.urls);
    EXPECT_EQ(cfg.complete, c.complete);
  }
}

// Each test starts from an installed version in dir and an unpacked release in dir/Temp. The
// release replaces callvane and notes.txt and adds doc/added.txt, and its contents differ from the
// installed ones, so reading a file back shows which version is in place.
class FolderSwapTest : public testing::Test {
 protected:
  FolderSwapTest() {
    Put(dir / "callvane", "old program");
    // The owner's execute bit set here and on the copy in Temp is what the install test looks for
    // afterwards.
    chmod((dir / "callvane").c_str(), 0700);
    Put(dir / "notes.txt", "old notes");
    Put(dir / "Callvane.ini", "[Settings]\r\nLookupType=XML\r\n");
    Put(dir / "Temp" / "callvane", "new program");
    chmod((dir / "Temp" / "callvane").c_str(), 0700);
    Put(dir / "Temp" / "notes.txt", "new notes");
    Put(dir / "Temp" / "doc" / "added.txt", "added");
    // A release never overwrites the user's settings.
    Put(dir / "Temp" / "Callvane.ini", "[Settings]\r\n");
  }
  TempDir dir;
};

TEST_F(FolderSwapTest, InstallPutsTheNewFilesInAndKeepsTheSettings) {
  std::string error;
  ASSERT_TRUE(FolderSwap(dir.path()).Install(error)) << error;
  EXPECT_EQ(ReadFile(dir / "callvane"), "new program");
  EXPECT_EQ(ReadFile(dir / "notes.txt"), "new notes");
  EXPECT_EQ(ReadFile(dir / "doc" / "added.txt"), "added");
  // Only the installed settings have the LookupType line, so finding it shows that the shorter
  // Callvane.ini from Temp was not copied over them.
  EXPECT_EQ(ReadFile(dir / "Callvane.ini"), "[Settings]\r\nLookupType=XML\r\n");
  struct stat st {};
  ASSERT_EQ(stat((dir / "callvane").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IXUSR, 0u) << "the program stays executable";
  ASSERT_EQ(stat((dir / "doc" / "added.txt").c_str(), &st), 0);
  // The mask drops the file type bits that stat also returns, leaving the permissions to compare
  // with owner read and write.
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "a new text file is private and not runnable";
  // A journal left behind would make the next Recover treat the finished install as one cut short.
  for (const char* left : {FolderSwap::kJournal, FolderSwap::kCommitted, FolderSwap::kBackup})
    EXPECT_FALSE(fs::exists(dir / left)) << left;
}

// The journal's states as an install cut short leaves them; the next start decides.
TEST_F(FolderSwapTest, RecoverRollsBackAnUncommittedInstallAndFinishesACommittedOne) {
  // After the heading, each line is a letter and a path relative to the program folder. R marks a
  // file that had an old version, which a rollback restores, and N one that is new, which a
  // rollback deletes.
  const std::string journal = "Callvane update journal\nR callvane\nN doc/added.txt\nR notes.txt\n";
  struct Case {
    const char* name;
    bool committed;
    bool notes_replaced;  // notes.txt already new, its old copy kept aside
    FolderSwap::Recovered expected;
    const char* notes_after;
  };
  // callvane is already replaced in all three cases; only notes.txt and the commit marker vary.
  // The last two differ in the marker alone, so it decides between undoing the copy and keeping
  // it.
  const Case cases[] = {
      {"NothingReplacedYet", false, false, FolderSwap::Recovered::RolledBack, "old notes"},
      {"HalfReplaced", false, true, FolderSwap::Recovered::RolledBack, "old notes"},
      {"Committed", true, true, FolderSwap::Recovered::Finished, "new notes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, apart from the fixture's dir, keeps what one recovery leaves
    // from reaching the next.
    TempDir d;
    Put(d / "callvane", "new program");  // replaced, its old copy kept
    Put(d / FolderSwap::kBackup / "callvane", "old program");
    Put(d / "doc" / "added.txt", "added");
    // When notes.txt is still old it has no copy in the backup folder, although the journal lists
    // it. The rollback must then leave it as it is, not treat the lacking copy as a reason to
    // remove it.
    Put(d / "notes.txt", c.notes_replaced ? "new notes" : "old notes");
    if (c.notes_replaced) Put(d / FolderSwap::kBackup / "notes.txt", "old notes");
    Put(d / "notes.txt.cvnew", "new notes");
    Put(d / FolderSwap::kJournal, journal);
    if (c.committed) Put(d / FolderSwap::kCommitted, "");
    EXPECT_EQ(FolderSwap(d.path()).Recover(), c.expected);
    const bool rolled_back = c.expected == FolderSwap::Recovered::RolledBack;
    EXPECT_EQ(ReadFile(d / "callvane"), rolled_back ? "old program" : "new program");
    EXPECT_EQ(ReadFile(d / "notes.txt"), c.notes_after);
    // An added file has no old version to return to, so rolling back means that it is gone.
    EXPECT_EQ(fs::exists(d / "doc" / "added.txt"), !rolled_back);
    for (const char* left : {FolderSwap::kJournal, FolderSwap::kCommitted, FolderSwap::kBackup})
      EXPECT_FALSE(fs::exists(d / left)) << left;
    // Run again (a start cut short during the recovery): nothing more to do.
    EXPECT_EQ(FolderSwap(d.path()).Recover(), FolderSwap::Recovered::Nothing);
  }
}

// A journal naming files outside the folder is not followed there.
TEST_F(FolderSwapTest, JournalNamesOutsideTheFolderAreNotTouched) {
  TempDir outside;
  Put(outside / "victim.txt", "keep");
  // Both entries are marked N because a rollback deletes such files, so following either name
  // would remove something outside the folder. The first climbs out with "..", which reaches
  // victim.txt when both temporary folders share a parent; the second is an absolute path.
  Put(dir / FolderSwap::kJournal, "Callvane update journal\nN ../" + outside.path().filename().string() +
                                      "/victim.txt\nN /etc/hostname\n");
  // Skipping such names does not make the recovery fail: it still reports a rollback.
  EXPECT_EQ(FolderSwap(dir.path()).Recover(), FolderSwap::Recovered::RolledBack);
  EXPECT_EQ(ReadFile(outside / "victim.txt"), "keep");
}

TEST_F(FolderSwapTest, SomethingOtherThanFilesInTempIsRefusedBeforeAnythingChanges) {
  fs::create_symlink("/etc/passwd", dir / "Temp" / "link");
  std::string error;
  EXPECT_FALSE(FolderSwap(dir.path()).Install(error));
  // The message has to name the entry that was refused.
  EXPECT_NE(error.find("link"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(dir / "callvane"), "old program");
  // With no journal written, a later start has nothing to recover.
  EXPECT_FALSE(fs::exists(dir / FolderSwap::kJournal));
}

}  // namespace
}  // namespace callvane
