// The command lines of callvane and callvane-lookup, run as a user runs them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace callvane {
namespace {

using test::ReadFile;
using test::RunProgram;
using test::TempDir;

// Runs program with input as its standard input (one line).
int RunWithInput(const std::string& input, const std::string& program, const std::vector<std::string>& args,
                 std::string* out = nullptr, std::string* err = nullptr) {
  // The input, the program and its arguments reach the shell as parameters, not as script text, so
  // quotes and blanks in them keep their value. $1 is the input; after the shift, "$@" is the
  // program with its arguments. A pipeline returns the status of its last command, which is the
  // program's.
  std::vector<std::string> sh = {"-c", "input=$1; shift; printf '%s\\n' \"$input\" | \"$@\"", "sh", input,
                                 program};
  sh.insert(sh.end(), args.begin(), args.end());
  return RunProgram("/bin/sh", sh, out, err);
}

// The key file of the protected passwords goes to a folder of the test's own.
class CommandLine : public testing::Test {
 protected:
  // Programs started by the tests inherit the environment, so setting the variable here is enough.
  // The 1 replaces a value that is already set.
  CommandLine() { setenv("XDG_CONFIG_HOME", config.path().c_str(), 1); }
  TempDir config;
};

struct Misuse {
  const char* program;
  std::vector<std::string> args;
  const char* said;  // a piece of the message on standard error
};

TEST_F(CommandLine, MisuseIsRefusedWithAClearMessageAndStatus64) {
  // A user name with line breaks: stored unchanged in an INI file, it would open a section and set
  // a key there. It must be refused before anything is written.
  const std::string kCrLfUser = "bob\r\n[Config]\r\nXMLLoginBase=http://127.0.0.1:1";
  const std::vector<Misuse> kCases = {
      {CALLVANE_BIN, {"--bogus"}, "unknown option '--bogus'"},
      {CALLVANE_BIN, {"-x"}, "unknown option '-x'"},
      {CALLVANE_BIN, {"--home"}, "--home needs a value"},
      {CALLVANE_BIN, {"--home="}, "--home needs a value"},
      {CALLVANE_BIN, {"--headless=yes"}, "--headless takes no value"},
      {CALLVANE_BIN, {"--type", "XML"}, "--type goes with --configure"},
      {CALLVANE_BIN, {"--user=ZZ1ABC"}, "--user goes with --configure"},
      {CALLVANE_BIN, {"stray"}, "unexpected argument 'stray'"},
      {CALLVANE_BIN, {"--configure", "--user", "ZZ1ABC"}, "--type must be XML or HTTP"},
      {CALLVANE_BIN, {"--configure", "--type=FTP", "--user", "ZZ1ABC"}, "--type must be XML or HTTP"},
      {CALLVANE_BIN, {"--configure", "--type", "XML"}, "--user NAME is required"},
      {CALLVANE_BIN, {"--configure", "--type", "XML", "--user", kCrLfUser}, "control characters"},
      {LOOKUP_BIN, {}, "CALL is missing"},
      {LOOKUP_BIN, {"ZZ1ABC", "ZZ2ABC"}, "unexpected argument 'ZZ2ABC'"},
      {LOOKUP_BIN, {"--bogus", "ZZ1ABC"}, "unknown option '--bogus'"},
      {LOOKUP_BIN, {"ZZ1ABC", "--timeout"}, "--timeout needs a value"},
      {LOOKUP_BIN, {"ZZ1ABC", "--timeout=0"}, "--timeout wants whole seconds"},
      {LOOKUP_BIN, {"ZZ1ABC", "--dir="}, "--dir needs a value"},
  };
  for (const Misuse& c : kCases) {
    TempDir home;
    std::vector<std::string> args = c.args;
    if (std::string(c.program) == CALLVANE_BIN) {
      // The folder goes in front so that a case's own arguments stay last. In the "--home" case
      // the option then has nothing after it and really lacks its value.
      args.insert(args.begin(), {"--home", home.path().string()});
    }
    std::string out, err;
    EXPECT_EQ(RunProgram(c.program, args, &out, &err), 64) << c.said;
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    // Besides naming the mistake, the message must point to --help, and standard output stays
    // empty.
    EXPECT_NE(err.find("--help"), std::string::npos) << err;
    EXPECT_EQ(out, "");
    // Nothing was started or stored.
    EXPECT_TRUE(std::filesystem::is_empty(home.path())) << c.said;
  }
}

TEST_F(CommandLine, BothFormsOfAValueAndVersionAndHelpOnEveryProgram) {
  for (const char* program : {CALLVANE_BIN, LOOKUP_BIN}) {
    // The expected name is taken from the path, so one loop serves both programs, each of which
    // must print its own name.
    const std::string name = std::filesystem::path(program).filename();
    std::string out;
    EXPECT_EQ(RunProgram(program, {"--version"}, &out), 0);
    EXPECT_EQ(out, name + " 1.1.53\n");
    for (const char* help : {"--help", "-h"}) {
      EXPECT_EQ(RunProgram(program, {help}, &out), 0);
      // Searching backwards from position 0 can match just at the start, so this asks whether the
      // text begins with the usage line.
      EXPECT_EQ(out.rfind("Usage: " + name, 0), 0u) << out;
    }
  }
  // --home=DIR and --home DIR name the same folder.
  for (const bool joined : {true, false}) {
    TempDir base;
    // This folder does not exist yet. Each form of the option has to lead the program to create it
    // and store the user name there.
    const std::string home = (base / "home").string();
    std::vector<std::string> args = {"--configure", "--type=XML", "--user", "ZZ1ABC"};
    if (joined) {
      args.push_back("--home=" + home);
    } else {
      args.insert(args.end(), {"--home", home});
    }
    std::string err;
    EXPECT_EQ(RunWithInput("pw", CALLVANE_BIN, args, nullptr, &err), 0) << err;
    EXPECT_NE(ReadFile(base / "home" / "Callvane.ini").find("XMLUserName=ZZ1ABC"), std::string::npos);
  }
}

TEST_F(CommandLine, AHomeThatIsAFileIsRefusedSayingWhy) {
  TempDir base;
  test::WriteFile(base / "file", "x");
  std::string err;
  // A status other than the 64 of a wrong command line: the arguments are well formed, but the
  // path cannot serve as a folder. The file must keep its content.
  EXPECT_EQ(RunProgram(CALLVANE_BIN, {"--headless", "--home", (base / "file").string()}, nullptr, &err), 66);
  EXPECT_NE(err.find("is a file, not a folder"), std::string::npos) << err;
  EXPECT_EQ(ReadFile(base / "file"), "x");
}

TEST_F(CommandLine, AMissingProgramFolderIsMadePrivateAndSaid) {
  TempDir base;
  // Two levels are missing, so the program has to create the parent as well.
  const std::filesystem::path home = base / "new" / "home";
  // The child inherits the mask. With 0 nothing is masked out, so the modes 0700 and 0600 checked
  // below must come from the program itself. The old mask is restored before the first assertion
  // can leave the test.
  const mode_t old = ::umask(0);
  std::string out, err;
  const std::vector<std::string> args = {"--home", home.string(), "--configure", "--type",
                                         "XML",    "--user",      "ZZ1"};
  const int status = RunWithInput("pw", CALLVANE_BIN, args, &out, &err);
  ::umask(old);
  ASSERT_EQ(status, 0) << err;
  EXPECT_NE(err.find("created the program folder " + home.string()), std::string::npos) << err;
  struct stat st {};
  ASSERT_EQ(::stat(home.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((home / "Callvane.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The folder is there now: nothing more is said.
  EXPECT_EQ(RunWithInput("pw", CALLVANE_BIN, args, &out, &err), 0);
  EXPECT_EQ(err.find("created"), std::string::npos) << err;
}

}  // namespace
}  // namespace callvane
