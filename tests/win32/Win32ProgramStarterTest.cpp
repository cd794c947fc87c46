// Programs started as the update starts its installer: each argument arrives as it was given,
// whatever it holds, with no shell in between, in the folder asked for.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/Win32ProgramStarter.h"
#include "support/TempDir.h"

// After the program's headers: the system's macros share their names.
#include <windows.h>

namespace callvane::test {
namespace {

using namespace std::chrono_literals;

// What the probe wrote: its working folder, then its arguments.
std::vector<std::string> ReadProbe(const std::filesystem::path& file) {
  // Each word is stored as its length, a colon, its bytes and one separator, so it may be empty or
  // hold colons and line feeds itself. For "9:two words" at 0 the colon is at 1, the word starts
  // at 2 and the next record at 1 + 1 + 9 + 1 = 12.
  const std::string text = ReadFile(file);
  std::vector<std::string> words;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t colon = text.find(':', at);
    if (colon == std::string::npos) break;
    const std::size_t length = std::stoul(text.substr(at, colon - at));
    words.push_back(text.substr(colon + 1, length));
    at = colon + 1 + length + 1;
  }
  return words;
}

bool WaitFor(const std::filesystem::path& file) {
  for (auto waited = 0ms; waited < 20s; waited += 50ms) {
    if (std::filesystem::exists(file)) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

TEST(Win32ProgramStarter, EveryArgumentArrivesAsGivenInTheFolderAskedFor) {
  TempDir dir;
  const auto out = dir / "probe.txt";
  // The probe gets its output path through the environment, which must be set before the start;
  // the argument list then holds nothing but the cases under test.
  SetEnvironmentVariableW(L"CALLVANE_PROBE_OUT", out.c_str());
  std::filesystem::create_directories(dir / "work folder");
  // Covers what quoting can spoil: empty words, backslashes before a quote or at the end, and
  // characters a shell would expand. One literal is split after \x9F because a hex escape would
  // take the following "e" as another digit.
  const std::vector<std::string> args = {"plain",
                                         "two words",
                                         "",
                                         "quote\"inside",
                                         "back\\slash",
                                         "trailing\\",
                                         "space then\\ ",
                                         "\\\"",
                                         "\\\\\"x\\",
                                         "tab\there",
                                         "new\nline",
                                         "%PATH%",
                                         "&|<>^ & echo x",
                                         "Gr\xC3\xBC\xC3\x9F"
                                         "e 73",
                                         "--home",
                                         "C:\\Program Files\\Callvane\\"};
  Win32ProgramStarter starter;
  ASSERT_TRUE(starter.start(PROBE_EXE, args, dir / "work folder"));
  ASSERT_TRUE(WaitFor(out));
  SetEnvironmentVariableW(L"CALLVANE_PROBE_OUT", nullptr);
  const std::vector<std::string> seen = ReadProbe(out);
  // The lines below use seen[0] and begin() + 1, which need at least one word.
  ASSERT_FALSE(seen.empty());
  // Compares the folders themselves, not their spelling, so another form of the same path passes.
  EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::u8path(seen[0]), dir / "work folder")) << seen[0];
  // Comparing whole vectors also catches a dropped empty argument or one split in two.
  EXPECT_EQ(std::vector<std::string>(seen.begin() + 1, seen.end()), args);
}

TEST(Win32ProgramStarter, OnlyAPlainFileIsStarted) {
  TempDir dir;
  Win32ProgramStarter starter;
  EXPECT_FALSE(starter.start(dir / "missing.exe", {}));
  EXPECT_FALSE(starter.start(dir.path(), {}));
  // This one is a plain file, so it passes any check of the file's kind; the start must fail
  // because its content is no program.
  WriteFile(dir / "not a program.exe", "text");
  EXPECT_FALSE(starter.start(dir / "not a program.exe", {}));
}

}  // namespace
}  // namespace callvane::test
