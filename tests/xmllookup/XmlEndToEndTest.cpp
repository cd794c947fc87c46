// The XML lookup between real processes over loopback HTTP: qrz-stub as the service,
// callvane --headless as the program, callvane-lookup standing for Logger32.
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/IniFile.h"
#include "app/Settings.h"
#include "platform/PercentEncode.h"
#include "platform/posix/PosixWindowSystem.h"
#include "platform/posix/RuntimeDir.h"
#include "support/ProcessTest.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"
#include "xmllookup/XmlSession.h"
#include "xmllookup/XmlTexts.h"

namespace callvane::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kUser = "ZZ1TEST";
// Blanks, ';' and '&' must reach the service as they are.
constexpr const char* kPassword = "pa ss;w&rd=1";

class XmlEndToEndTest : public ProcessTest {
 protected:
  void StartStub() { ProcessTest::StartStub(STUB_BIN, {"--user", kUser, "--password", kPassword}); }

  // The program folder as a user sets it up: defaults, the stub's address, then --configure.
  void Configure(const std::string& password) {
    PrepareHome();
    ProcessTest::Configure(CALLVANE_BIN, "XML", kUser, password);
  }

  void StartCallvane() { ProcessTest::StartCallvane(CALLVANE_BIN, {"--headless", "--home", home.string()}); }

  void Start(const std::string& password = kPassword) {
    StartStub();
    Configure(password);
    StartCallvane();
  }

  // callvane-lookup's output (the record) and exit status.
  std::string Lookup(const std::string& call, int* status = nullptr, const std::string& timeout = "10") {
    std::string out, err;
    const int rc = ProcessTest::Lookup(LOOKUP_BIN, call, &out, &err, timeout);
    if (status) *status = rc;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  std::string Stub(const std::string& path) {
    httplib::Client client("127.0.0.1", std::stoi(base.substr(base.rfind(':') + 1)));
    auto res = client.Get(path);
    return res ? res->body : std::string();
  }
};

TEST_F(XmlEndToEndTest, FirstLookupLogsInOnceAndTheNextDoNot) {
  Start();
  int status = -1;
  EXPECT_EQ(Lookup("ZZ9ZZZ", &status),
            "ZZ9ZZZ|JOHN Q|DOE|1 MAIN ST|ANYTOWN|CT|06000|USA|E|ZZ0OLD|HARTFORD|FN31|41.700|-72.700|"
            "jq@example.invalid|http://example.invalid/zz9zzz|DIRECT||NA-001|Y|N|Y");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Stub("/stub/stats"), "logins=1 failed_logins=0 queries=1 bios=0\n");

  // No addr2 and no eqsl: every later field keeps its place.
  EXPECT_EQ(Lookup("ZZ8AB"), "ZZ8AB|ANN|EXAMPLE|2 SIDE RD||ME|04000|USA|G|||FN43|44.300|-69.800||||||N|Y|");
  // Unknown: the call sign as it was sent.
  EXPECT_EQ(Lookup("zz0zzz"), "zz0zzz not found in lookup database|");
  EXPECT_EQ(Stub("/stub/stats"), "logins=1 failed_logins=0 queries=3 bios=0\n");
  EXPECT_TRUE(callvane->running());
}

TEST_F(XmlEndToEndTest, SessionTimeoutLogsInOnceAndRepeatsTheQueryWithoutABox) {
  Start();
  ASSERT_EQ(Lookup("ZZ9ZZZ").substr(0, 7), "ZZ9ZZZ|");
  Stub("/stub/expire");
  // The repeated lookup hands its record off, then the first one hands the same record off
  // again: Lookup.dat is replaced whole each time, so the peer reading on the first notice
  // gets the whole record.
  const std::string record =
      "ZZ2XY|MARIA|MUSTER|HAUPTSTRASSE 1|BEISPIELSTADT|||Germany||||JO31|51.200|6.800||||||Y|Y|N";
  EXPECT_EQ(Lookup("ZZ2XY"), record);
  EXPECT_TRUE(WaitFor([&] { return ReadFile(work / "Lookup.dat") == record + "\r\n"; }, 3s))
      << ReadFile(work / "Lookup.dat");
  EXPECT_EQ(Stub("/stub/stats"), "logins=2 failed_logins=0 queries=3 bios=0\n");
  EXPECT_EQ(callvane->err().find("Error"), std::string::npos) << callvane->err();
}

TEST_F(XmlEndToEndTest, WrongPasswordShowsTheServiceErrorAndTheProgramClosesASecondLater) {
  Start("not the password");
  Subprocess logger32(LOOKUP_BIN, {"ZZ9ZZZ", "--timeout", "5", "--dir", work.string()});
  // The box is up (standard error, headless) once the login has been refused.
  ASSERT_TRUE(WaitFor([&] { return callvane->err().find("Error Message: ") != std::string::npos; }));
  const auto shown = std::chrono::steady_clock::now();
  // Ended because of the error: non-zero, so a service manager can restart it.
  EXPECT_EQ(callvane->wait(5000), 78);
  const auto closed_after = std::chrono::steady_clock::now() - shown;
  EXPECT_GT(closed_after, 800ms);
  EXPECT_LT(closed_after, 4s);  // loose: CI runs many tests at once
  EXPECT_NE(
      callvane->err().find("Error Message: QRZ has returned the following Error Message.  Username/password "
                           "incorrect"),
      std::string::npos)
      << callvane->err();
  EXPECT_NE(logger32.wait(), 0);  // Logger32 got no record
  EXPECT_EQ(Stub("/stub/stats"), "logins=0 failed_logins=1 queries=0 bios=0\n");
}

TEST_F(XmlEndToEndTest, NeitherPasswordNorAnyKeyReachesTheLogOrTheDisk) {
  Start();
  Lookup("ZZ9ZZZ");
  Stub("/stub/expire");
  Lookup("ZZ8AB");
  Lookup("ZZ0NONE");
  callvane->signal(SIGTERM);
  ASSERT_EQ(callvane->wait(), 0);

  const std::string keys = Stub("/stub/keys");
  ASSERT_EQ(std::count(keys.begin(), keys.end(), '\n'), 2) << keys;
  const std::string log = Log();
  ASSERT_NE(log.find("LookupReturnedString "), std::string::npos);
  const std::string ini = ReadFile(home / "Callvane.ini");
  for (const std::string& where : {log, ini, callvane->err(), callvane->out()}) {
    EXPECT_EQ(where.find(kPassword), std::string::npos);
    EXPECT_EQ(where.find("pa%20ss"), std::string::npos);
    for (std::size_t at = 0, nl; (nl = keys.find('\n', at)) != std::string::npos; at = nl + 1)
      EXPECT_EQ(where.find(keys.substr(at, nl - at)), std::string::npos) << keys.substr(at, nl - at);
  }
}

std::size_t Count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

std::string XmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
  return out;
}

const std::string kFullRecord =
    "ZZ9ZZZ|JOHN Q|DOE|1 MAIN ST|ANYTOWN|CT|06000|USA|E|ZZ0OLD|HARTFORD|FN31|41.700|-72.700|"
    "jq@example.invalid|http://example.invalid/zz9zzz|DIRECT||NA-001|Y|N|Y";
const std::string kEmptyFields(21, '|');

// A service that answers the first request of a run with a hostile reply: the request is
// answered once, the user sees at most the one box the case names, the program goes on and
// answers a normal lookup once the service behaves, and its log never shows a key.
struct HostileCase {
  const char* name;
  const char* shape;
  std::string answer;
  const char* box;    // the one box the user sees, or "" for none
  const char* stats;  // the service's counts after the hostile request
};

void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << c.name;
}

class HostileReplyTest : public XmlEndToEndTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileReplyTest, AnsweredOnceAndTheProgramGoesOn) {
  const HostileCase& c = GetParam();
  StartStub();
  ASSERT_EQ(Stub(std::string("/stub/shape?name=") + c.shape), "shape set\n");
  Configure(kPassword);
  StartCallvane();

  int status = -1;
  std::string out, err;
  status = ProcessTest::Lookup(LOOKUP_BIN, "ZZ9ZZZ", &out, &err);
  EXPECT_EQ(status, 0) << err << callvane->err();
  EXPECT_EQ(out, c.answer + "\n");
  EXPECT_EQ(Stub("/stub/stats"), c.stats);
  const std::string boxes = callvane->err();
  EXPECT_EQ(Count(boxes, ": "), *c.box ? 1u : 0u) << boxes;
  if (*c.box) {
    EXPECT_NE(boxes.find(c.box), std::string::npos) << boxes;
  }
  ASSERT_TRUE(callvane->running());

  ASSERT_EQ(Stub("/stub/shape?name=normal"), "shape set\n");
  EXPECT_EQ(Lookup("ZZ9ZZZ", &status), kFullRecord);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(callvane->err(), boxes);  // nothing more to tell
  callvane->signal(SIGTERM);
  ASSERT_EQ(callvane->wait(), 0);

  const std::string keys = Stub("/stub/keys");
  const std::string log = Log();
  ASSERT_NE(log.find("LookupReturnedString "), std::string::npos);
  for (std::size_t at = 0, nl; (nl = keys.find('\n', at)) != std::string::npos; at = nl + 1) {
    const std::string key = keys.substr(at, nl - at);
    for (const std::string& form : {key, XmlEscaped(key), PercentEncode(key)})
      EXPECT_EQ(log.find(form), std::string::npos) << form;
  }
}

INSTANTIATE_TEST_SUITE_P(
    XmlEndToEnd, HostileReplyTest,
    ::testing::Values(
        // Too deep to read: the login's key cannot be read and the query's fields neither.
        HostileCase{"DeeplyNestedReplies", "deep", kEmptyFields, "",
                    "logins=1 failed_logins=0 queries=1 bios=0\n"},
        // A key and nothing else for every query: the lookup is repeated a bounded number of times.
        HostileCase{"KeyWithoutCallsignOrError", "key-only", "", xmltexts::kRepeatLimitText,
                    "logins=1 failed_logins=0 queries=3 bios=0\n"},
        HostileCase{"KeyWithEscapedCharacters", "escaped-key", kFullRecord, "",
                    "logins=1 failed_logins=0 queries=1 bios=0\n"},
        // "Message" in a QSL manager and an empty Message element are no user message.
        HostileCase{"MessageOnlyAsAWord", "message-word",
                    "ZZ9ZZZ|JOHN Q|DOE|1 MAIN ST|ANYTOWN|CT|06000|USA|E|ZZ0OLD|HARTFORD|FN31|41.700|-72.700|"
                    "jq@example.invalid|http://example.invalid/zz9zzz|Message me for QSL||NA-001|Y|N|Y",
                    "", "logins=1 failed_logins=0 queries=1 bios=0\n"},
        // Never a key: the first login and the renewals the bound allows, for initialize and
        // the lookup together; no query with a key that was never given.
        HostileCase{"LoginNeverGivesAKey", "no-key", "", xmltexts::kRenewalLimitText,
                    "logins=3 failed_logins=0 queries=0 bios=0\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigureCommandEndToEnd, PasswordTypedOnATerminalIsNotEchoed) {
  TempDir config, home;
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  int fd = -1;
  const pid_t pid = forkpty(&fd, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl(CALLVANE_BIN, CALLVANE_BIN, "--home", home.path().c_str(), "--configure", "--type", "XML", "--user",
          "ZZ1TTY", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string screen;
  auto read_until = [&](const std::string& piece) {
    return WaitFor([&] {
      pollfd p{fd, POLLIN, 0};
      char buffer[256];
      if (poll(&p, 1, 10) > 0) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) screen.append(buffer, static_cast<std::size_t>(n));
      }
      return screen.find(piece) != std::string::npos;
    });
  };
  ASSERT_TRUE(read_until("Password: ")) << screen;
  const std::string typed = "typed secret\n";
  ASSERT_EQ(write(fd, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  EXPECT_TRUE(read_until("stored in")) << screen;
  int status = 0;
  if (!WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(fd);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(screen.find("typed secret"), std::string::npos) << screen;
  const std::string ini = ReadFile(home / "Callvane.ini");
  EXPECT_NE(ini.find("XMLUserName=ZZ1TTY"), std::string::npos);
  EXPECT_EQ(ini.find("typed secret"), std::string::npos);
}

}  // namespace
}  // namespace callvane::test
