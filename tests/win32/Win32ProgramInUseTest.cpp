// The installer replaces Callvane.exe only once no process runs it: a running copy must be seen
// under every name of its file, and an ended one must not hold the installer up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <filesystem>

#include "platform/win32/Win32ProgramInUse.h"
#include "support/TempDir.h"
#include "win32/Win32Process.h"
#include "win32/WineStub.h"

// After the program's headers: the system's macros share their names.
#include <windows.h>

namespace callvane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(Win32ProgramInUse, ARunningProgramIsSeenUnderEveryNameOfItsFileUntilItEnds) {
  ASSERT_EQ(FindWindowA(nullptr, "InternetCallsignLookup"), nullptr) << "another Callvane is running";
  TempDir dir;
  const fs::path program = dir / "Callvane.exe";
  fs::copy_file(kCallvane, program);
  EXPECT_FALSE(ProgramFileInUse(program)) << "not started yet";
  EXPECT_FALSE(ProgramFileInUse(dir / "Missing.exe"));

  Win32Process callvane(program, {"--home", dir.path().string()}, dir.path());
  ASSERT_TRUE(WaitFor([] { return FindWindowA(nullptr, "InternetCallsignLookup") != nullptr; }))
      << callvane.err();
  std::wstring shouted = program.wstring();
  std::transform(shouted.begin(), shouted.end(), shouted.begin(), [](wchar_t c) { return std::towupper(c); });
  for (const fs::path& name : {program, fs::path(shouted), dir.path() / "." / "Callvane.exe"}) {
    SCOPED_TRACE(name.string());
    EXPECT_TRUE(ProgramFileInUse(name));
  }

  // Ended, while this test still holds its process handle.
  callvane.kill();
  callvane.wait(10s);
  EXPECT_TRUE(WaitFor([&] { return !ProgramFileInUse(program); }, 10s));
}

}  // namespace
}  // namespace callvane::test
