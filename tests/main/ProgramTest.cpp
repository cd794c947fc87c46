// The callvane executable as a user starts it.
#include <gtest/gtest.h>

#include <fstream>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/Settings.h"
#include "support/ProcessTest.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace callvane {
namespace {

using test::ReadFile;
using test::Subprocess;
using test::TempDir;
using test::WaitFor;

// True once the process blocks SIGINT and SIGTERM, which it does when its shutdown is ready.
bool SignalsHeld(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigBlk:", 0) != 0) continue;
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    const unsigned long long wanted = (1ULL << (SIGINT - 1)) | (1ULL << (SIGTERM - 1));
    return (mask & wanted) == wanted;
  }
  return false;
}

const std::string kExpectedIni = Settings::DefaultContent() + "Version=1.1.53\r\nDebug=False\r\n";

TEST(Program, FirstStartWritesTheSettingsAndASecondCopyIsRefused) {
  // A link folder of its own: another copy of the user's elsewhere would refuse this one.
  TempDir runtime;
  std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  TempDir home;
  Subprocess first(CALLVANE_BIN, {"--headless", "--home", home.path().string()});
  ASSERT_TRUE(WaitFor([&] { return ReadFile(home / "Callvane.ini") == kExpectedIni; }))
      << ReadFile(home / "Callvane.ini");

  std::string err;
  EXPECT_EQ(test::RunProgram(CALLVANE_BIN, {"--headless", "--home", home.path().string()}, nullptr, &err), 1);
  EXPECT_NE(err.find(" Already Running!"), std::string::npos) << err;
  EXPECT_TRUE(first.running());
  EXPECT_EQ(ReadFile(home / "Callvane.ini"), kExpectedIni);

  first.signal(SIGTERM);
  EXPECT_EQ(first.wait(), 0);
  // Once the first has ended, a new copy may start.
  Subprocess again(CALLVANE_BIN, {"--headless", "--home", home.path().string()});
  // Loading the program's libraries takes a while on a busy machine: signal it once it takes
  // SIGINT itself (blocked for its waiting thread), not during start-up.
  ASSERT_TRUE(WaitFor([&] { return SignalsHeld(again.pid()); })) << again.err();
  EXPECT_TRUE(again.running()) << again.err();
  again.signal(SIGINT);
  EXPECT_EQ(again.wait(), 0);
}

TEST(Program, CommandLine) {
  std::string out, err;
  EXPECT_EQ(test::RunProgram(CALLVANE_BIN, {"--version"}, &out), 0);
  EXPECT_EQ(out, "callvane 1.1.53\n");
  EXPECT_EQ(test::RunProgram(CALLVANE_BIN, {"--help"}, &out), 0);
  EXPECT_NE(out.find("--home DIR"), std::string::npos);
  EXPECT_NE(test::RunProgram(CALLVANE_BIN, {"--bogus"}, nullptr, &err), 0);
  EXPECT_NE(err.find("unknown option"), std::string::npos);
}

}  // namespace
}  // namespace callvane
