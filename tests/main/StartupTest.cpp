// Start-up and the end of callvane between real processes: what it says, how it ends, what
// it leaves in its settings, against the stub service and callvane-lookup.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app/IniFile.h"
#include "app/Settings.h"
#include "support/ProcessTest.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace callvane::test {
namespace {

using namespace std::chrono_literals;

// The shell text in Configure spells this name out again, so change both together; otherwise the
// stored user no longer matches the one the stub is told to accept.
constexpr const char* kUser = "ZZ1USER";
constexpr const char* kPassword = "right password";

// Goes on one character after each hit, so overlapping matches count too: "aa" is found twice in
// "aaa".
std::size_t Count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// A test that needs a login starts the stub, then runs Configure, then starts callvane, so that
// the settings are on disk before the program reads them.
class StartupTest : public ProcessTest {
 protected:
  // Settings pointing at the stub, then `callvane --configure` with password on its input.
  int Configure(const std::string& password, std::string* err = nullptr) {
    Settings settings(home);
    settings.CheckforInIfile();
    WriteIniFile(settings.iniPath(), "Config", "XMLLoginBase", base);
    WriteIniFile(settings.iniPath(), "Config", "XMLBase", base);
    // The daily update check asks the stub, never the outside.
    WriteIniFile(settings.iniPath(), "Config", "UpdateBase", base);
    // After -c and its script, sh takes the next words as $0, $1 and $2: here the program, the
    // password and the home folder. Passed this way, blanks and quotes in them need no escaping,
    // and callvane gets the password on its input, not among its arguments. A pipeline's status is
    // that of its last command, so the value returned is callvane's own.
    return RunProgram(
        "/bin/sh",
        {"-c", "printf '%s\\n' \"$1\" | \"$0\" --home \"$2\" --configure --type XML --user ZZ1USER",
         CALLVANE_BIN, password, home.string()},
        nullptr, err);
  }
  // Hides the base method of the same name, so the call inside has to be qualified.
  void StartCallvane() { ProcessTest::StartCallvane(CALLVANE_BIN, {"--headless", "--home", home.string()}); }
  // Drops both outputs and returns the exit status, which is 0 for an answered call and 3 for one
  // that got no answer in time.
  int Lookup(const std::string& call, const std::string& timeout = "10") {
    std::string out, err;
    return ProcessTest::Lookup(LOOKUP_BIN, call, &out, &err, timeout);
  }
};

TEST_F(StartupTest, WithoutALookupTypeItSaysHowAtStartAndAtTheFirstRequest) {
  StartCallvane();
  const std::string how = "--configure --type XML|HTTP --user NAME";
  ASSERT_TRUE(WaitFor([&] { return Count(callvane->err(), how) == 1; })) << callvane->err();
  EXPECT_NE(callvane->err().find("callvane --home '" + home.string() + "'"), std::string::npos);
  EXPECT_EQ(Lookup("ZZ9ZZZ", "1"), 3);  // not answered
  EXPECT_TRUE(WaitFor([&] { return Count(callvane->err(), how) == 2; })) << callvane->err();
  EXPECT_EQ(Lookup("ZZ8AB", "1"), 3);
  // Leaves time for a wrong third hint to arrive. Waiting for a count of 2 would succeed at once
  // and prove nothing.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(Count(callvane->err(), how), 2u) << callvane->err();
  EXPECT_TRUE(callvane->running());
  callvane->signal(SIGTERM);
  EXPECT_EQ(callvane->wait(), 0);
}

TEST_F(StartupTest, AnUnreadableSettingsFileGivesDefaultsAndAFailedWriteIsSaidOnce) {
  // A folder in the file's place can be neither read nor written as a file, even by root, for whom
  // permission bits would change nothing.
  std::filesystem::create_directory(home / "Callvane.ini");
  StartCallvane();
  EXPECT_TRUE(callvane->running());
  callvane->signal(SIGTERM);
  EXPECT_EQ(callvane->wait(), 0) << callvane->err();
  EXPECT_EQ(Count(callvane->err(), "could not store the setting"), 1u) << callvane->err();
  // The C++ runtime prints this word when an exception is not caught.
  EXPECT_EQ(callvane->err().find("terminate"), std::string::npos) << callvane->err();

  std::string err;
  // Configure's own writes hit the folder first and must not throw, or the test would end before
  // the status is compared.
  EXPECT_EQ(Configure(kPassword, &err), 73);
  EXPECT_NE(err.find("could not be stored"), std::string::npos) << err;
  EXPECT_TRUE(std::filesystem::is_directory(home / "Callvane.ini"));
}

TEST_F(StartupTest, ARefusedLoginEndsWithStatus78AndSaysToRunConfigure) {
  StartStub(STUB_BIN, {"--user", kUser, "--password", kPassword});
  // Storing a wrong password succeeds: the refusal comes only later, from the running program.
  ASSERT_EQ(Configure("wrong password"), 0);
  StartCallvane();
  EXPECT_NE(Lookup("ZZ9ZZZ", "5"), 0);
  // No signal is sent here; the program has to end by itself.
  EXPECT_EQ(callvane->wait(10000), 78) << callvane->err();
  EXPECT_NE(callvane->err().find("refused"), std::string::npos) << callvane->err();
  EXPECT_NE(callvane->err().find("--configure --type XML --user NAME"), std::string::npos) << callvane->err();
}

TEST_F(StartupTest, APasswordStoredByAnotherAccountIsSaidSoNotCalledIncorrect) {
  StartStub(STUB_BIN, {"--user", kUser, "--password", kPassword});
  ASSERT_EQ(Configure(kPassword), 0);
  // Another account: another key file.
  TempDir other_config;
  // Changes this process's environment, which callvane inherits at its start. Configure has
  // already run with the old value, so the password was stored under the other key.
  setenv("XDG_CONFIG_HOME", other_config.path().c_str(), 1);
  StartCallvane();
  const std::string said = "password cannot be opened on this account";
  // The first message comes at start, before any lookup. The lookup below brings the second, hence
  // the count of 2 at the end.
  ASSERT_TRUE(WaitFor([&] { return callvane->err().find(said) != std::string::npos; })) << callvane->err();
  EXPECT_NE(Lookup("ZZ9ZZZ", "5"), 0);
  EXPECT_EQ(callvane->wait(10000), 78) << callvane->err();
  EXPECT_EQ(Count(callvane->err(), said), 2u) << callvane->err();
}

TEST_F(StartupTest, ControlCharactersFromTheServiceReachTheTerminalAsVisibleEscapes) {
  // To a terminal these bytes mean: set the window title, then clear the screen.
  StartStub(STUB_BIN, {"--user", kUser, "--password", kPassword, "--message", "\x1b]0;owned\x07\x1b[2Jhi"});
  ASSERT_EQ(Configure(kPassword), 0);
  StartCallvane();
  EXPECT_EQ(Lookup("ZZ9ZZZ"), 0);
  const std::string err = callvane->err();
  // The doubled backslashes look for the visible characters \x1B, not for the byte itself, whose
  // absence is checked next.
  EXPECT_NE(err.find("\\x1B]0;owned\\x07\\x1B[2Jhi"), std::string::npos) << err;
  EXPECT_EQ(err.find('\x1b'), std::string::npos);
  EXPECT_EQ(err.find('\x07'), std::string::npos);
}

TEST_F(StartupTest, AStoredAlwaysOnTopOfFalseSurvivesShutdown) {
  Settings settings(home);
  settings.CheckforInIfile();
  settings.WriteIniValue("LookupType", "HTTP");
  settings.WriteIniValue("HTTPAlwaysonTop", "False");
  settings.WriteIniValue("HTTPWidth", "");  // empty: the window gets the default width
  StartCallvane();
  callvane->signal(SIGTERM);
  EXPECT_EQ(callvane->wait(), 0) << callvane->err();
  // The window's place was stored at shutdown, and the choice with it.
  EXPECT_EQ(ReadIniFile(settings.iniPath(), "Settings", "HTTPWidth"), "11000");
  // The empty default makes a lost key fail here instead of passing as a stored False.
  EXPECT_EQ(settings.ReadIniValue("HTTPAlwaysonTop", ""), "False");
}

// An installer or the user may close the window the moment it appears, while the program is
// still starting: the close is kept and the program ends.
TEST_F(StartupTest, ACloseThatArrivesWhileStartingEndsTheProgram) {
  Settings settings(home);
  settings.CheckforInIfile();
  settings.WriteIniValue("Updating", "True");
  // The close races with start-up, so one round might hit a harmless moment. Each round replaces
  // callvane with a new process on the same home folder.
  for (int round = 0; round < 3; ++round) {
    callvane = std::make_unique<Subprocess>(
        CALLVANE_BIN, std::vector<std::string>{"--headless", "--home", home.string()}, work.string());
    WindowHandle window = 0;
    // The assignment inside the condition keeps the handle found by the last poll for the message
    // below.
    ASSERT_TRUE(WaitFor([&] { return (window = link().findWindow("InternetCallsignLookup")) != 0; },
                        std::chrono::milliseconds(10000)));
    ASSERT_TRUE(link().postMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0));
    EXPECT_EQ(callvane->wait(), 0) << "round " << round << ": " << callvane->err();
  }
}

TEST_F(StartupTest, ACrashLeavesNoCoreFileWithTheSecrets) {
  // A process that may dump, crashed the same way, shows whether this system writes cores.
  const auto cores = [](const std::filesystem::path& dir) {
    // The empty braces stand for a default directory_iterator, which is the end of the range. The
    // prefix test also finds names such as core.1234.
    return std::count_if(std::filesystem::directory_iterator(dir), {},
                         [](const auto& e) { return e.path().filename().string().rfind("core", 0) == 0; });
  };
  TempDir control;
  // The part before the single & runs in a background subshell, and exec turns that subshell into
  // sleep. $! is therefore sleep's own process, and the signal does not merely end a shell around
  // it.
  RunProgram("/bin/sh", {"-c", "ulimit -c unlimited && exec sleep 5 & sleep 0.2; kill -ABRT $!; wait"},
             nullptr, nullptr, control.path().string());
  // Without a core from the control process, finding none from callvane would prove nothing.
  if (cores(control.path()) == 0) GTEST_SKIP() << "this system writes no core files into the working folder";

  StartStub(STUB_BIN, {"--user", kUser, "--password", kPassword});
  ASSERT_EQ(Configure(kPassword), 0);
  // The exec again makes the started process callvane itself, so SIGABRT reaches it, with the core
  // limit already raised.
  callvane = std::make_unique<Subprocess>(
      "/bin/sh",
      std::vector<std::string>{"-c", "ulimit -c unlimited && exec \"$0\" --headless --home \"$1\"",
                               CALLVANE_BIN, home.string()},
      work.string());
  ASSERT_TRUE(WaitFor([&] { return link().findWindow("InternetCallsignLookup") != 0; })) << callvane->err();
  EXPECT_EQ(Lookup("ZZ9ZZZ"), 0);  // the password is in memory now
  callvane->signal(SIGABRT);
  callvane->wait();
  // The process ran with work as its folder, so a core would land there.
  EXPECT_EQ(cores(work), 0);
}

}  // namespace
}  // namespace callvane::test
