/*
 * Checks the settings file reader and writer on real files in temporary folders, comparing whole
 * file contents so that a change to an unrelated line shows up. Reading is covered by a table of
 * small files. Writing is covered for one key and for several at once, which must give the same
 * file as single writes in a row. The later tests pin down when a write is skipped, when it must
 * be repeated, and what a failed write leaves behind.
 */
#include "app/IniFile.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "app/Settings.h"
#include "platform/ProgramFiles.h"
#include "support/TempDir.h"

namespace callvane {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

struct ReadCase {
  // Becomes the end of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  const char* file;
  const char* key;
  const char* expected;
};

class IniReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(IniReadTest, ReadsAsProfileStrings) {
  TempDir dir;
  WriteFile(dir / "a.ini", GetParam().file);
  // The section asked for is the same in each case; the table varies the file and the key.
  EXPECT_EQ(ReadIniFile(dir / "a.ini", "Settings", GetParam().key), GetParam().expected);
}

// Must stay above kLong, which is built from it: objects in one source file are initialized in the
// order they are written.
const std::string k300(300, 'x');
const std::string kLong = "[Settings]\r\nLong=" + k300 + "\r\n";

// An empty expected value stands for an empty entry as well as for a missing key or the wrong
// section, because the reader returns "" for all of them. Quotes are removed only as a pair, and
// blanks inside them survive the trimming.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniReadTest,
    testing::Values(ReadCase{"Plain", "[Settings]\r\nDebug=True\r\n", "Debug", "True"},
                    ReadCase{"KeyCaseIgnored", "[Settings]\r\nHTTPUserName=joe\r\n", "HTTPUsername", "joe"},
                    ReadCase{"SectionCaseIgnored", "[settings]\r\nA=1\r\n", "A", "1"},
                    ReadCase{"BlanksTrimmed", "[Settings]\r\n  A  =   spaced out  \r\n", "A", "spaced out"},
                    ReadCase{"DoubleQuotesRemoved", "[Settings]\r\nA=\" quoted \"\r\n", "A", " quoted "},
                    ReadCase{"SingleQuotesRemoved", "[Settings]\r\nA='q'\r\n", "A", "q"},
                    ReadCase{"UnmatchedQuoteKept", "[Settings]\r\nA=\"half\r\n", "A", "\"half"},
                    ReadCase{"EmptyValue", "[Settings]\r\nHTTPTop=\r\n", "HTTPTop", ""},
                    ReadCase{"MissingKey", "[Settings]\r\nA=1\r\n", "B", ""},
                    ReadCase{"OtherSection", "[Other]\r\nA=1\r\n[Settings]\r\nB=2\r\n", "A", ""},
                    ReadCase{"FirstOfTwo", "[Settings]\r\nA=1\r\nA=2\r\n", "A", "1"},
                    ReadCase{"LfOnlyLines", "[Settings]\nA=1\nB=2\n", "B", "2"},
                    ReadCase{"NoFinalLineEnd", "[Settings]\r\nA=last", "A", "last"},
                    ReadCase{"EqualsInValue", "[Settings]\r\nA=x=y\r\n", "A", "x=y"}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

TEST(IniFile, LongValueIsCutTo254Characters) {
  TempDir dir;
  WriteFile(dir / "a.ini", kLong);
  EXPECT_EQ(ReadIniFile(dir / "a.ini", "Settings", "Long"), std::string(254, 'x'));
}

TEST(IniFile, CutNeverSplitsACharacter) {
  TempDir dir;
  std::string value;
  for (int i = 0; i < 300; ++i) value += "\xC3\xA9";  // é
  WriteFile(dir / "a.ini", "[Settings]\r\nA=" + value + "\r\n");
  // The limit counts characters, not bytes. Each é takes two bytes in UTF-8, so 254 of the 300
  // characters make 508 bytes.
  EXPECT_EQ(ReadIniFile(dir / "a.ini", "Settings", "A"), value.substr(0, 2 * 254));
}

TEST(IniFile, MissingFileReadsEmpty) {
  TempDir dir;
  EXPECT_EQ(ReadIniFile(dir / "none.ini", "Settings", "A"), "");
}

TEST(IniFile, WriteCreatesFileWithSectionAndKeyOnly) {
  TempDir dir;
  ASSERT_TRUE(WriteIniFile(dir / "a.ini", "Settings", "Debug", "True"));
  EXPECT_EQ(ReadFile(dir / "a.ini"), "[Settings]\r\nDebug=True\r\n");
}

TEST(IniFile, WriteReplacesValueAndKeepsEveryOtherLine) {
  TempDir dir;
  const std::string before =
      "; a comment\r\n[Other]\r\nA=1\r\n\r\n[Settings]\r\nHttpTop=10\r\nB = 2\r\n\r\n[Last]\r\nC=3";
  WriteFile(dir / "a.ini", before);
  // The key is matched without regard to case, but the file's own spelling, HttpTop, is kept. The
  // spaces in "B = 2" and the missing line end after "C=3" must survive too.
  ASSERT_TRUE(WriteIniFile(dir / "a.ini", "Settings", "HTTPTop", "195"));
  EXPECT_EQ(ReadFile(dir / "a.ini"),
            "; a comment\r\n[Other]\r\nA=1\r\n\r\n[Settings]\r\nHttpTop=195\r\nB = 2\r\n\r\n[Last]\r\nC=3");
}

TEST(IniFile, NewKeyGoesAfterTheLastKeyOfItsSection) {
  TempDir dir;
  WriteFile(dir / "a.ini", "[Settings]\r\nA=1\r\n\r\n[Config]\r\nX=1\r\n");
  ASSERT_TRUE(WriteIniFile(dir / "a.ini", "Settings", "B", "2"));
  // The blank line still separates the sections: the new key goes before it, not directly above
  // [Config].
  EXPECT_EQ(ReadFile(dir / "a.ini"), "[Settings]\r\nA=1\r\nB=2\r\n\r\n[Config]\r\nX=1\r\n");
}

TEST(IniFile, NewSectionIsAppended) {
  TempDir dir;
  WriteFile(dir / "a.ini", "[Settings]\r\nA=1");  // no final line end
  ASSERT_TRUE(WriteIniFile(dir / "a.ini", "Config", "X", "y"));
  // The last line gets its missing line end first; otherwise the header would be glued to "A=1".
  EXPECT_EQ(ReadFile(dir / "a.ini"), "[Settings]\r\nA=1\r\n[Config]\r\nX=y\r\n");
}

// Several keys in one replacement: the file two single writes in a row would leave.
struct ValuesCase {
  const char* name;
  const char* before;  // nullptr: no file yet
  const char* expected;
};

class IniWriteValuesTest : public testing::TestWithParam<ValuesCase> {};

TEST_P(IniWriteValuesTest, KeepsBothKeysAndEveryOtherLine) {
  const IniValues values = {{"SessionKey", "sealed"}, {"SessionKeyTime", "12/16/2026 7:59:00 PM"}};
  TempDir dir;
  // Both files start with the same content; one gets a single combined write, the other one write
  // per key.
  const auto once = dir / "once.ini", twice = dir / "twice.ini";
  if (GetParam().before != nullptr) {
    WriteFile(once, GetParam().before);
    WriteFile(twice, GetParam().before);
  }
  ASSERT_TRUE(WriteIniFileValues(once, "Settings", values));
  for (const auto& [key, value] : values) ASSERT_TRUE(WriteIniFile(twice, "Settings", key, value));
  EXPECT_EQ(ReadFile(once), GetParam().expected);
  // Guards against an expected text that fits only the combined write.
  EXPECT_EQ(ReadFile(once), ReadFile(twice));
}

// A key already in the file keeps its place and spelling, though blanks around its equals sign go.
// In OneThere the time is replaced where it stands and the missing SessionKey is added after it,
// so the file's order can differ from the order of the values.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniWriteValuesTest,
    testing::Values(
        ValuesCase{"NoFile", nullptr,
                   "[Settings]\r\nSessionKey=sealed\r\nSessionKeyTime=12/16/2026 7:59:00 PM\r\n"},
        ValuesCase{
            "BothThere", "[Settings]\r\nA=1\r\nsessionkey=old\r\nB=2\r\nSessionKeyTime = old\r\n",
            "[Settings]\r\nA=1\r\nsessionkey=sealed\r\nB=2\r\nSessionKeyTime=12/16/2026 7:59:00 PM\r\n"},
        ValuesCase{"OneThere", "[Settings]\r\nSessionKeyTime=old\r\n\r\n[Config]\r\nX=1\r\n",
                   "[Settings]\r\nSessionKeyTime=12/16/2026 7:59:00 "
                   "PM\r\nSessionKey=sealed\r\n\r\n[Config]\r\nX=1\r\n"},
        ValuesCase{"NoSection", "[Config]\r\nX=1",
                   "[Config]\r\nX=1\r\n[Settings]\r\nSessionKey=sealed\r\nSessionKeyTime=12/16/2026 7:59:00 "
                   "PM\r\n"}),
    [](const testing::TestParamInfo<ValuesCase>& info) { return info.param.name; });

TEST(IniFile, OneValueThatCannotBeStoredWritesNone) {
  TempDir dir;
  WriteFile(dir / "a.ini", "[Settings]\r\nA=1\r\n");
  std::string error;
  // The first pair is valid, yet A must stay 1: the values have to be checked before anything is
  // written. A line break inside a value would otherwise start a new line in the file.
  EXPECT_FALSE(WriteIniFileValues(dir / "a.ini", "Settings", {{"A", "2"}, {"B", "x\ny"}}, &error));
  EXPECT_NE(error.find("control character"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(dir / "a.ini"), "[Settings]\r\nA=1\r\n");
}

TEST(IniFile, AWriteThatChangesNothingLeavesTheFileInPlace) {
#ifdef _WIN32
  GTEST_SKIP() << "tells a replaced file by its inode number, which Windows' stat does not give";
#else
  TempDir dir;
  // Identifies the file itself rather than its content: the number stays while the file is left in
  // place and differs once another file has taken its name.
  const auto inode = [&] {
    struct stat st {};
    ::stat((dir / "a.ini").c_str(), &st);
    return st.st_ino;
  };
  ASSERT_TRUE(WriteIniFileValues(dir / "a.ini", "Settings", {{"A", "1"}, {"B", "2"}}));
  const auto first = inode();
  // The same pairs in another order still change nothing.
  ASSERT_TRUE(WriteIniFileValues(dir / "a.ini", "Settings", {{"B", "2"}, {"A", "1"}}));
  EXPECT_EQ(inode(), first);
  ASSERT_TRUE(WriteIniFile(dir / "a.ini", "Settings", "A", "3"));
  EXPECT_NE(inode(), first);
  EXPECT_EQ(ReadFile(dir / "a.ini"), "[Settings]\r\nA=3\r\nB=2\r\n");
#endif
}

// The same key and time are stored after every lookup: a write that changes nothing must not
// wait for the folder's lock, which another writer may hold for seconds.
TEST(IniFile, AWriteThatChangesNothingIsNotHeldUpByTheLock) {
  TempDir dir;
  ASSERT_TRUE(WriteIniFileValues(dir / "a.ini", "Settings", {{"A", "1"}, {"B", "2"}}));
  // Held by the test until it ends, so a write that needed this lock could not get it.
  const FolderWriteLock held(dir.path());
  ASSERT_TRUE(held.locked());
  std::string error;
  EXPECT_TRUE(WriteIniFileValues(dir / "a.ini", "Settings", {{"B", "2"}, {"A", "1"}}, &error)) << error;
  EXPECT_EQ(ReadFile(dir / "a.ini"), "[Settings]\r\nA=1\r\nB=2\r\n");
}

// Storing the same values again is skipped while the file is as this process left it; once
// anything else has changed the file, the values are stored again.
TEST(IniFile, TheSameValuesAreStoredAgainOnceTheFileChanged) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> change;
  };
  const Case kCases[] = {
      {"replaced without the keys", [](const auto& file) { WriteFile(file, "[Settings]\r\nC=3\r\n"); }},
      // To another length: a same-length rewrite within the clock's tick is not told apart.
      {"rewritten in place",
       [](const auto& file) {
         // Opens the existing file without emptying it, so it remains the same file. The new text
         // has 27 bytes against 22 before, which covers the old content and changes the length.
         std::FILE* f = std::fopen(file.string().c_str(), "r+b");
         // A failed ASSERT returns only from this lambda, not from the test around it.
         ASSERT_NE(f, nullptr);
         std::fputs("[Settings]\r\nA=9\r\nB=9\r\nD=4\r\n", f);
         std::fclose(f);
       }},
      {"removed", [](const auto& file) { std::filesystem::remove(file); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const IniValues values = {{"A", "1"}, {"B", "2"}};
    ASSERT_TRUE(WriteIniFileValues(dir / "a.ini", "Settings", values));
    c.change(dir / "a.ini");
    // The values equal those of the first write, so a skip based on memory alone would leave the
    // changed file as it is and fail the reads below.
    ASSERT_TRUE(WriteIniFileValues(dir / "a.ini", "Settings", values));
    EXPECT_EQ(ReadIniFile(dir / "a.ini", "Settings", "A"), "1");
    EXPECT_EQ(ReadIniFile(dir / "a.ini", "Settings", "B"), "2");
  }
}

TEST(IniFile, WriteLeavesNoTemporaryFileBehind) {
  TempDir dir;
  WriteIniFile(dir / "a.ini", "Settings", "A", "1");
  // The second write goes over an existing file, the first creates it; neither may leave anything
  // beside a.ini.
  WriteIniFile(dir / "a.ini", "Settings", "A", "2");
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST(IniFile, ReadOnlyFileIsNotChanged) {
#ifndef _WIN32
  // Root passes the permission check, so the refusal expected below would not happen.
  if (::getuid() == 0) GTEST_SKIP() << "root writes read-only files";
#endif
  TempDir dir;
  WriteFile(dir / "a.ini", "[Settings]\r\nA=1\r\n");
  std::filesystem::permissions(dir / "a.ini", std::filesystem::perms::owner_read);
  // On POSIX systems, putting a new file in place of an old one needs rights to the folder, not to
  // the old file, so the writer itself has to respect the read-only mark.
  EXPECT_FALSE(WriteIniFile(dir / "a.ini", "Settings", "A", "2"));
  EXPECT_EQ(ReadIniFile(dir / "a.ini", "Settings", "A"), "1");
}

}  // namespace
}  // namespace callvane
