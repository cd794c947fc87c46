// The program's files on Windows: only plain files read, never written through a link, made
// whole or not at all, one writer of a folder at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/ProgramFiles.h"
#include "support/TempDir.h"

// After the program's headers: the system's macros share their names.
#include <windows.h>

namespace callvane::test {
namespace {

using namespace std::chrono_literals;

int FilesIn(const std::filesystem::path& folder) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    (void)entry;
    ++files;
  }
  return files;
}

TEST(Win32ProgramFiles, ReadsOnlyPlainFilesWithinTheBound) {
  TempDir dir;
  WriteFile(dir / "a.ini", "[Settings]\r\n");
  std::filesystem::create_directories(dir / "folder");
  struct Case {
    const char* name;
    std::uintmax_t bound;
    FileText::Outcome outcome;
  };
  for (const Case& c :
       {Case{"a.ini", kMaxProgramFileBytes, FileText::Outcome::Read},
        Case{"a.ini", 12, FileText::Outcome::Read}, Case{"a.ini", 11, FileText::Outcome::Unreadable},
        Case{"missing.ini", kMaxProgramFileBytes, FileText::Outcome::Missing},
        Case{"folder", kMaxProgramFileBytes, FileText::Outcome::Unreadable}}) {
    const FileText text = ReadProgramFile(dir / c.name, c.bound);
    EXPECT_EQ(text.outcome, c.outcome) << c.name << " " << c.bound;
    if (c.outcome == FileText::Outcome::Read) {
      EXPECT_EQ(text.text, "[Settings]\r\n");
    }
  }
}

TEST(Win32ProgramFiles, CreatesOnceReplacesWholeAndLeavesNoTemporaryFile) {
  TempDir dir;
  EXPECT_EQ(CreateProgramFile(dir / "a.ini", "first"), CreateOutcome::Created);
  EXPECT_EQ(CreateProgramFile(dir / "a.ini", "second"), CreateOutcome::Exists);
  EXPECT_EQ(ReadFile(dir / "a.ini"), "first");
  std::string error;
  EXPECT_TRUE(ReplaceProgramFile(dir / "a.ini", "third", &error)) << error;
  EXPECT_TRUE(AppendProgramFile(dir / "a.ini", "+"));
  EXPECT_EQ(ReadFile(dir / "a.ini"), "third+");
  EXPECT_EQ(FilesIn(dir.path()), 1);

  // A read-only file stays as the user left it.
  SetFileAttributesW((dir / "a.ini").c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(ReplaceProgramFile(dir / "a.ini", "fourth", &error));
  EXPECT_NE(error.find("read-only"), std::string::npos) << error;
  SetFileAttributesW((dir / "a.ini").c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(ReadFile(dir / "a.ini"), "third+");
  EXPECT_EQ(FilesIn(dir.path()), 1);
}

TEST(Win32ProgramFiles, NeverReadsOrWritesThroughALink) {
  TempDir dir;
  WriteFile(dir / "target.txt", "keep");
  if (!CreateSymbolicLinkW((dir / "Callvane.ini").c_str(), (dir / "target.txt").c_str(), 0))
    GTEST_SKIP() << "this system makes no symbolic links here (error " << GetLastError() << ")";
  const DWORD attributes = GetFileAttributesW((dir / "Callvane.ini").c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    GTEST_SKIP() << "the link made here is not seen as a reparse point (Wine)";

  EXPECT_EQ(ReadProgramFile(dir / "Callvane.ini").outcome, FileText::Outcome::Unreadable);
  EXPECT_FALSE(AppendProgramFile(dir / "Callvane.ini", "appended"));
  EXPECT_EQ(CreateProgramFile(dir / "Callvane.ini", "new"), CreateOutcome::Exists);
  EXPECT_EQ(ReadFile(dir / "target.txt"), "keep");
  // Replacing puts a plain file in the link's place; what it pointed to keeps its bytes.
  EXPECT_TRUE(ReplaceProgramFile(dir / "Callvane.ini", "new"));
  EXPECT_EQ(ReadFile(dir / "target.txt"), "keep");
  EXPECT_EQ(ReadProgramFile(dir / "Callvane.ini").text, "new");
}

// The second writer of a folder, reaching it by another path, waits for the first.
TEST(Win32ProgramFiles, OneWriterOfAFolderAtATime) {
  TempDir dir;
  std::filesystem::create_directories(dir / "sub");
  std::atomic<bool> released{false};
  std::atomic<bool> second_locked{false};
  std::atomic<bool> released_before_second{false};
  auto first = std::make_unique<FolderWriteLock>(dir.path());
  ASSERT_TRUE(first->locked());
  std::thread second([&] {
    FolderWriteLock lock(dir / "sub" / "..");
    released_before_second = released.load();
    second_locked = lock.locked();
  });
  std::this_thread::sleep_for(300ms);
  released = true;
  first.reset();
  second.join();
  EXPECT_TRUE(second_locked);
  EXPECT_TRUE(released_before_second);
}

}  // namespace
}  // namespace callvane::test
