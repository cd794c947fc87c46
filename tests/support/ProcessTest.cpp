/*
 * Drives real child processes against each other: a stub service, the program under test and a
 * lookup client, kept in temporary folders. The order matters: StartStub reads the port that forms
 * base, PrepareHome writes base into the settings, and StartCallvane then runs the program.
 * Readiness is polled with WaitFor instead of assumed after a fixed delay.
 */
#include "support/ProcessTest.h"

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <thread>

#include "app/IniFile.h"
#include "app/Settings.h"
#include "platform/posix/RuntimeDir.h"

namespace callvane::test {

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  // The condition is tested before the clock, so even a limit of zero checks it once.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

ProcessTest::ProcessTest() {
  chmod(runtime.path().c_str(), 0700);
  // Children started later inherit these variables from this process.
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(work);
}

ProcessTest::~ProcessTest() {
  for (auto* p : {callvane.get(), stub.get()}) {
    if (p != nullptr && p->running()) {
      // SIGTERM lets a child shut down by itself, unlike the SIGKILL in Subprocess's destructor;
      // wait() still kills it after 10 seconds.
      p->signal(SIGTERM);
      p->wait();
    }
  }
}

namespace {

std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote and
  // reopens them: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

void ProcessTest::PrepareHome() {
  Settings settings(home);
  settings.CheckforInIfile();
  settings.WriteIniValue("Debug", "True");
  for (const char* key : {"XMLLoginBase", "XMLBase", "WebBase", "WebSecureBase", "UpdateBase"}) {
    // base must already be set by StartStub, or the services get an empty address.
    WriteIniFile(settings.iniPath(), "Config", key, base);
  }
}

bool ProcessTest::Configure(const std::string& program, const std::string& type, const std::string& user,
                            const std::string& password) {
  // Subprocess gives its child /dev/null as input, so the shell's pipe supplies the password. The
  // shell returns the status of the last command in the pipe, which is the program's and not
  // printf's. type is not quoted and must be one plain word.
  const std::string command = "printf '%s\\n' " + ShellQuote(password) + " | " + ShellQuote(program) +
                              " --home " + ShellQuote(home.string()) + " --configure --type " + type +
                              " --user " + ShellQuote(user);
  std::string out, err;
  const int status = RunProgram("/bin/sh", {"-c", command}, &out, &err);
  if (status != 0) ADD_FAILURE() << "--configure ended with " << status << ": " << err;
  return status == 0;
}

void ProcessTest::StartStub(const std::string& program, const std::vector<std::string>& args) {
  stub = std::make_unique<Subprocess>(program, args);
  // Waiting for the newline keeps a half-written port number from being read.
  ASSERT_TRUE(WaitFor([&] { return stub->out().find('\n') != std::string::npos; })) << stub->err();
  base = "http://127.0.0.1:" + stub->out().substr(0, stub->out().find('\n'));
}

void ProcessTest::StartCallvane(const std::string& program, const std::vector<std::string>& args) {
  callvane = std::make_unique<Subprocess>(program, args, work.string());
  ASSERT_TRUE(WaitFor([&] { return link().findWindow("InternetCallsignLookup") != 0; })) << callvane->err();
}

int ProcessTest::Lookup(const std::string& lookup_program, const std::string& call, std::string* out,
                        std::string* err, const std::string& timeout) {
  // No --dir: callvane-lookup finds Lookup.dat in the answering program's current directory.
  return RunProgram(lookup_program, {call, "--timeout", timeout}, out, err);
}

PosixWindowSystem& ProcessTest::link() {
  // Made on first use, after the constructor has set the runtime folder in the environment.
  if (!link_) link_ = std::make_unique<PosixWindowSystem>(loop, *UserRuntimeDir());
  return *link_;
}

}  // namespace callvane::test
