// The program's files against a careless environment and a hostile neighbour: planted links,
// pipes and devices in their place, an open umask, concurrent writers, injected lines.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/DebugLog.h"
#include "app/IniFile.h"
#include "app/ProgramState.h"
#include "app/Settings.h"
#include "link/ResultRecord.h"
#include "platform/ProgramFiles.h"
#include "support/Fakes.h"
#include "support/TempDir.h"
#include "support/TestPlatform.h"

namespace callvane {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// lstat looks at the entry itself, so a link shows its own mode and not its target's. A failed
// call gives 0, which equals no mode expected here, so a missing file fails the comparison. The
// mask drops the file type.
mode_t ModeOf(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Sets the umask for one test and puts the old one back.
class Umask {
 public:
  // umask sets the new mask and returns the one before. It belongs to the whole process, so a mask
  // left at 0 would affect the files of later tests.
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

// Names of the direct entries, sorted because directory_iterator promises no order. Comparing the
// full list is how the tests find temporary files left behind.
std::vector<std::string> FolderNames(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class ProgramFilesTest : public testing::Test {
 protected:
  TempDir dir;
  Settings settings{dir.path()};
  std::vector<std::string> failures;
  void SetUp() override {
    settings.onWriteFailed = [this](const std::string& key, const std::string& why) {
      failures.push_back(key + ": " + why);
    };
  }
};

TEST_F(ProgramFilesTest, EveryFileOfTheProgramIsPrivateWhateverTheUmask) {
  // A umask of 0 takes no bits away, so 0600 must come from the program. Under 077 a file created
  // with 0666 would come out as 0600 too and hide the difference.
  Umask open_umask(0);
  settings.CheckforInIfile();
  EXPECT_EQ(ModeOf(settings.iniPath()), 0600);
  // The first file came from CheckforInIfile. Removing it makes WriteIniValue create one, which is
  // a second way for the file to come into being.
  std::filesystem::remove(settings.iniPath());
  ASSERT_TRUE(settings.WriteIniValue("Debug", "True"));
  EXPECT_EQ(ModeOf(settings.iniPath()), 0600);

  test::FakeClock clock;
  DebugLog log(dir.path(), clock);
  log.DebugWrite("Label ", "value");
  EXPECT_EQ(ModeOf(log.logPath()), 0600);

  test::TestPlatform tp;
  ProgramState state;
  state.LookupRecord = "ZZ9ZZZ|JOHN";
  ResultRecord record(state, log, tp.windows, dir.path());
  ASSERT_TRUE(record.HandOffRecord("test"));
  EXPECT_EQ(ModeOf(dir / "Lookup.dat"), 0600);
}

TEST_F(ProgramFilesTest, AWriteKeepsTheSettingsFilePermissions) {
  settings.CheckforInIfile();
  // 0640 differs from the 0600 given to new files, so a replacement that did not carry the mode
  // over would show.
  std::filesystem::permissions(settings.iniPath(), static_cast<std::filesystem::perms>(0640));
  ASSERT_TRUE(settings.WriteIniValue("Debug", "True"));
  EXPECT_EQ(ModeOf(settings.iniPath()), 0640);
}

TEST_F(ProgramFilesTest, ALinkPlantedAtTheTemporaryNameIsNeverFollowed) {
  WriteFile(dir / "victim", "precious\n");
  settings.CheckforInIfile();
  // The default table has no Debug key, so the write below adds a line at the end, and the
  // expected file is this text plus that line.
  const std::string before = ReadFile(settings.iniPath());
  // The first two links sit at temporary names, the third at the log's own name. Writing through
  // one of them would change victim.
  for (const char* name : {"Callvane.ini.tmp", "Lookup.dat.tmp", "CallvaneDebugLog.txt"})
    std::filesystem::create_symlink(dir / "victim", dir / name);

  ASSERT_TRUE(settings.WriteIniValue("Debug", "True"));
  test::FakeClock clock;
  DebugLog log(dir.path(), clock);
  log.DebugWrite("Label ", "value");
  test::TestPlatform tp;
  ProgramState state;
  state.LookupRecord = "ZZ9ZZZ";
  ResultRecord record(state, log, tp.windows, dir.path());
  ASSERT_TRUE(record.HandOffRecord("test"));

  EXPECT_EQ(ReadFile(dir / "victim"), "precious\n");
  EXPECT_EQ(ReadFile(settings.iniPath()), before + "Debug=True\r\n");
  EXPECT_EQ(ReadFile(dir / "Lookup.dat"), "ZZ9ZZZ\r\n");
  // Nothing else was left behind: only the planted links and what the program keeps.
  EXPECT_EQ(FolderNames(dir.path()),
            (std::vector<std::string>{"Callvane.ini", "Callvane.ini.tmp", "CallvaneDebugLog.txt",
                                      "Lookup.dat", "Lookup.dat.tmp", "victim"}));
}

// Both ways of replacing a file keep the same promises: whole at once, a new file private, the
// permissions of the old one kept, a link at the name replaced and never followed, a folder at
// the name refused and left, nothing left behind.
using ReplaceWay = bool (*)(const std::filesystem::path&, std::string_view, std::string*);

// The swap as a hand-off of Lookup.dat makes it: swapped in, then the old content removed.
bool SwapIn(const std::filesystem::path& file, std::string_view content, std::string* error) {
  // Receives the path of the content set aside. If the swap fails, && stops there and nothing is
  // removed.
  std::filesystem::path old_copy;
  return SwapInProgramFileKeepingOld(file, content, old_copy, error) && RemoveSwappedOut(file, old_copy);
}

class ReplaceWayTest : public testing::TestWithParam<ReplaceWay> {};

TEST_P(ReplaceWayTest, KeepsTheReplacementPromises) {
  Umask open_umask(0);
  TempDir dir;
  const auto file = dir / "Lookup.dat";
  const ReplaceWay replace = GetParam();
  ASSERT_TRUE(replace(file, "one\r\n", nullptr));
  EXPECT_EQ(ReadFile(file), "one\r\n");
  EXPECT_EQ(ModeOf(file), 0600);

  ::chmod(file.c_str(), 0640);
  // Replacement puts a new file at the name and leaves the open one as it was. Had the content
  // been written in place, this reader would get two instead of one.
  std::ifstream reader(file, std::ios::binary);  // holds the old file open, as a reader would
  ASSERT_TRUE(replace(file, "two\r\n", nullptr));
  EXPECT_EQ(ReadFile(file), "two\r\n");
  EXPECT_EQ(ModeOf(file), 0640);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), "one\r\n");

  WriteFile(dir / "victim", "precious\n");
  std::filesystem::remove(file);
  // Reading the name back is not enough, since a followed link would also give three. Hence the
  // checks on the link itself and on victim.
  std::filesystem::create_symlink(dir / "victim", file);
  ASSERT_TRUE(replace(file, "three\r\n", nullptr));
  EXPECT_FALSE(std::filesystem::is_symlink(file));
  EXPECT_EQ(ReadFile(file), "three\r\n");
  EXPECT_EQ(ReadFile(dir / "victim"), "precious\n");

  std::filesystem::remove(file);
  std::filesystem::create_directories(file / "inside");
  std::string error;
  EXPECT_FALSE(replace(file, "four\r\n", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(std::filesystem::is_directory(file / "inside"));
  EXPECT_EQ(FolderNames(dir.path()), (std::vector<std::string>{"Lookup.dat", "victim"}));
}

INSTANTIATE_TEST_SUITE_P(Ways, ReplaceWayTest, testing::Values(&ReplaceProgramFile, &SwapIn),
                         [](const testing::TestParamInfo<ReplaceWay>& info) {
                           // Tells the two ways apart by function pointer to name the runs; gtest
                           // would otherwise number them 0 and 1.
                           return info.param == &ReplaceProgramFile ? "Replace" : "SwapIn";
                         });

// Lookup.dat is told about before its old content is removed: until then the old content lies
// beside it under another name, and afterwards nothing but the new file is left.
TEST_F(ProgramFilesTest, ASwapKeepsTheOldContentAsideUntilItIsRemoved) {
  const auto file = dir / "Lookup.dat";
  WriteFile(file, "old\r\n");
  std::filesystem::path old_copy;
  ASSERT_TRUE(SwapInProgramFileKeepingOld(file, "new\r\n", old_copy));
  EXPECT_EQ(ReadFile(file), "new\r\n");
  ASSERT_FALSE(old_copy.empty());
  EXPECT_EQ(old_copy.parent_path(), dir.path());
  EXPECT_EQ(ReadFile(old_copy), "old\r\n");
  EXPECT_TRUE(RemoveSwappedOut(file, old_copy));
  EXPECT_EQ(ReadFile(file), "new\r\n");
  EXPECT_EQ(FolderNames(dir.path()), (std::vector<std::string>{"Lookup.dat"}));
  // A first record has nothing to set aside.
  std::filesystem::remove(file);
  // old_copy still holds the path from the first swap. The call has to clear it, as the empty path
  // is what says that nothing was set aside.
  ASSERT_TRUE(SwapInProgramFileKeepingOld(file, "first\r\n", old_copy));
  EXPECT_TRUE(old_copy.empty());
  EXPECT_TRUE(RemoveSwappedOut(file, old_copy));
  EXPECT_EQ(ReadFile(file), "first\r\n");
}

TEST_F(ProgramFilesTest, AnythingButARegularFileReadsAsDefaultsAndIsLeftAlone) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> plant;
  };
  // A plain read would get stuck on some of these: opening a pipe without a writer waits, and
  // /dev/zero has no end. The 5 MB file begins with a proper Debug=True line, so reading False
  // shows that it was turned down as a whole and not parsed in part.
  const std::vector<Case> kCases = {
      {"folder", [](const auto& p) { std::filesystem::create_directory(p); }},
      {"pipe", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"link to /dev/zero", [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); }},
      {"file of 5 MB",
       [](const auto& p) { WriteFile(p, "[Settings]\r\nDebug=True\r\n" + std::string(5 << 20, ';')); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    Settings planted(folder.path());
    int told = 0;
    planted.onWriteFailed = [&](const std::string&, const std::string&) { ++told; };
    c.plant(planted.iniPath());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(planted.ReadIniValue("Debug", "False"), "False");
    EXPECT_FALSE(planted.WriteIniValue("Debug", "True"));
    EXPECT_FALSE(planted.WriteIniValue("Version", "1"));
    planted.CheckforInIfile();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The user hears of it once, and what was there stays.
    EXPECT_EQ(told, 1);
    // A file rewritten by the program would be regular and small. The folder, the pipe and the
    // device behind the link are not regular, and the big file is not small, so the condition is
    // false as long as the planted entry remains.
    EXPECT_FALSE(std::filesystem::is_regular_file(planted.iniPath()) &&
                 std::filesystem::file_size(planted.iniPath()) < (5u << 20));
  }
}

TEST_F(ProgramFilesTest, ControlCharactersCannotAddLinesOfTheirOwn) {
  settings.CheckforInIfile();
  const std::string before = ReadFile(settings.iniPath());
  // The first value would end its own line and open a Config section, which the XMLLoginBase check
  // below looks for. The NUL case gives its length of 5, because a string built from the bare
  // literal would stop at the NUL.
  for (const std::string& value :
       std::vector<std::string>{"bob\r\n[Config]\r\nXMLLoginBase=http://127.0.0.1:1", "a\nb",
                                std::string("esc\x1b[2J"), std::string("nul\0x", 5)}) {
    std::string why;
    EXPECT_FALSE(settings.WriteIniValue("XMLUserName", value, &why));
    EXPECT_NE(why.find("control character"), std::string::npos) << why;
  }
  EXPECT_EQ(ReadFile(settings.iniPath()), before);
  EXPECT_EQ(ReadIniFile(settings.iniPath(), "Config", "XMLLoginBase"), "");
  EXPECT_EQ(failures.size(), 1u);
}

TEST_F(ProgramFilesTest, ProtectedValuesReadWholeEveryOtherValueIsCut) {
  const std::string long_value(400, 'A');
  // The last name repeats the first in lower case, so protected names must match in either form.
  // 400 characters lie well beyond the 254 at which XMLUserName is cut.
  for (const char* key : {"XMLPassword", "HTTPPassword", "SessionKey", "xmlpassword"}) {
    ASSERT_TRUE(settings.WriteIniValue(key, long_value));
    EXPECT_EQ(settings.ReadIniValue(key, "Not Set"), long_value) << key;
  }
  ASSERT_TRUE(settings.WriteIniValue("XMLUserName", long_value));
  EXPECT_EQ(settings.ReadIniValue("XMLUserName", "Not Set"), long_value.substr(0, 254));
}

TEST_F(ProgramFilesTest, WritersInTwoProcessesLoseNoKey) {
  // The file must exist before the fork, so that both children add to the same one and its
  // LookupType line can be checked at the end.
  settings.CheckforInIfile();
  constexpr int kKeys = 150;
  std::vector<pid_t> children;
  // A write has to read the file, add its key and put the file back. If the two processes
  // overlapped in this, both could start from the same text, one adding A0 and the other B0, and
  // the later replacement would drop the earlier key.
  for (const char* who : {"A", "B"}) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit and never returns into gtest or the fixture, whose teardown
    // belongs to the parent. The write stands left of &&, so it runs even after an earlier one
    // failed.
    if (pid == 0) {
      bool ok = true;
      for (int i = 0; i < kKeys; ++i)
        ok = settings.WriteIniValue(std::string(who) + std::to_string(i), std::to_string(i)) && ok;
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // An absent key reads as empty text, which equals no number, so each lost key among the 300 is
  // counted.
  int missing = 0;
  for (const char* who : {"A", "B"})
    for (int i = 0; i < kKeys; ++i)
      if (settings.ReadIniValue(std::string(who) + std::to_string(i), "") != std::to_string(i)) ++missing;
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(settings.ReadIniValue("LookupType", ""), "Not Set");
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"Callvane.ini"});
}

}  // namespace
}  // namespace callvane
