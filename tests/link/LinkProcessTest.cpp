// The Logger32 link as a user and a careless or hostile neighbour meet it: callvane --headless
// against qrz-stub, callvane-lookup standing for Logger32, all real processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/IniFile.h"
#include "app/Settings.h"
#include "platform/posix/PosixWindowSystem.h"
#include "platform/posix/RuntimeDir.h"
#include "support/ProcessTest.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace callvane::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kUser = "ZZ1TEST";
constexpr const char* kPassword = "link-test-pw";
const std::string kZZ9ZZZ =
    "ZZ9ZZZ|JOHN Q|DOE|1 MAIN ST|ANYTOWN|CT|06000|USA|E|ZZ0OLD|HARTFORD|FN31|41.700|-72.700|"
    "jq@example.invalid|http://example.invalid/zz9zzz|DIRECT||NA-001|Y|N|Y";
const std::string kZZ8AB = "ZZ8AB|ANN|EXAMPLE|2 SIDE RD||ME|04000|USA|G|||FN43|44.300|-69.800||||||N|Y|";
// Memory a test lets the program grow by during an attack and keep after it. The address
// sanitizer holds freed memory in its quarantine, so there the resident size only catches
// runaway growth; the plain build checks the real bound.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kMemoryBoundKb = 512 * 1024;
#else
constexpr long kMemoryBoundKb = 16 * 1024;
#endif

std::size_t Count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

long ResidentKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

class LinkProcessTest : public ProcessTest {
 protected:
  // The stub, a program folder configured for the lookup type (credentials stored unless not
  // wanted) and Callvane in `work`.
  void Start(const std::string& type, bool with_credentials = true) {
    StartStub(STUB_BIN, {"--user", kUser, "--password", kPassword});
    PrepareHome();
    Settings(home).WriteIniValue("LookupType", type);
    if (with_credentials) Configure(type);
    StartCallvane(CALLVANE_BIN, {"--headless", "--home", home.string()});
  }
  void Configure(const std::string& type) { ProcessTest::Configure(CALLVANE_BIN, type, kUser, kPassword); }
  // The record printed, without its line end; status as callvane-lookup ended.
  std::string Ask(const std::string& call, int* status = nullptr, const std::string& timeout = "10") {
    std::string out, err;
    const int rc = Lookup(LOOKUP_BIN, call, &out, &err, timeout);
    if (status != nullptr) *status = rc;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    last_err = err;
    return out;
  }
  std::unique_ptr<Subprocess> AskInBackground(const std::string& call, const std::string& timeout = "20") {
    return std::make_unique<Subprocess>(LOOKUP_BIN, std::vector<std::string>{call, "--timeout", timeout});
  }
  std::string Stub(const std::string& path) {
    std::string out;
    RunProgram("/usr/bin/curl", {"-s", base + path}, &out);
    return out;
  }
  // Waits until the stub holds a query for ZZ0SLOW.
  bool WaitForStall(int count = 1) {
    return WaitFor([&] { return Stub("/stub/stalled") == std::to_string(count) + "\n"; });
  }
  std::filesystem::path Link() const { return *UserRuntimeDir(); }
  std::filesystem::path SocketOf(WindowHandle h) {
    return Link() / (std::to_string(h >> 32) + "." + std::to_string(h & 0xFFFFFFFFu) + ".sock");
  }
  // Sends the same valid request datagram many times to Callvane's window, as fast as it goes.
  void Flood(std::uintptr_t wParam, std::intptr_t lParam, int times) {
    WireMessage w;
    w.msg = link().registerWindowMessage("InternetCallsignLookup");
    w.wParam = wParam;
    w.lParam = lParam;
    unsigned char bytes[WireMessage::kSize];
    w.encode(bytes);
    const std::string target = SocketOf(link().findWindow("InternetCallsignLookup")).string();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, target.c_str(), sizeof(addr.sun_path) - 1);
    const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    int sent = 0;
    for (int i = 0; i < times; ++i)
      if (sendto(fd, bytes, sizeof bytes, 0, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) ==
          static_cast<ssize_t>(sizeof bytes))
        ++sent;
    close(fd);
    EXPECT_EQ(sent, times);
  }
  static std::size_t Fields(const std::string& record) {
    return static_cast<std::size_t>(std::count(record.begin(), record.end(), '|')) + 1;
  }

  std::string last_err;
};

// CR, LF and "|" inside values become blanks: one line of 22 fields for both lookup types.
TEST_F(LinkProcessTest, ValuesWithLineBreaksOrBarsKeepTheRecordWhole) {
  struct Case {
    const char* type;
    const char* address;
    const char* qsl;
  };
  for (const Case& c :
       {Case{"XML", "1 MAIN ST  APT 2", "VIA BURO   DIRECT"}, Case{"HTTP", "APT 2", "BURO"}}) {
    SCOPED_TRACE(c.type);
    Start(c.type);
    int status = -1;
    const std::string record = Ask("ZZ7CR", &status, "15");
    EXPECT_EQ(status, 0) << last_err;
    EXPECT_EQ(Fields(record), 22u) << record;
    EXPECT_EQ(record.find_first_of("\r\n"), std::string::npos) << record;
    EXPECT_EQ(record.rfind("ZZ7CR|", 0), 0u) << record;
    EXPECT_NE(record.find(c.address), std::string::npos) << record;
    EXPECT_NE(record.find(c.qsl), std::string::npos) << record;
    const std::string file = ReadFile(work / "Lookup.dat");
    EXPECT_EQ(Count(file, "\n"), 1u) << file;
    EXPECT_EQ(file.find('\r'), file.size() - 2) << file;
    callvane->signal(SIGTERM);
    callvane->wait();
    stub->signal(SIGTERM);
    stub->wait();
  }
}

// Lookup.dat cannot be written: the user is told once, the request ends unanswered and the
// next one is taken (not dropped until a 45-second timeout closes the program).
TEST_F(LinkProcessTest, UnwritableLookupDatEndsTheRequestAndTheNextIsAnswered) {
  for (const char* type : {"XML", "HTTP"}) {
    SCOPED_TRACE(type);
    Start(type);
    std::filesystem::remove(work / "Lookup.dat");
    std::filesystem::create_directories(work / "Lookup.dat" / "in the way");
    int status = -1;
    Ask("ZZ9ZZZ", &status, "3");
    EXPECT_EQ(status, 3) << last_err;
    Ask("ZZ8AB", &status, "3");
    EXPECT_EQ(status, 3) << last_err;
    const std::string told = (work / "Lookup.dat").string();
    EXPECT_EQ(Count(callvane->err(), "could not be written to " + told), 1u) << callvane->err();
    EXPECT_EQ(Count(Log(), "DoingLookupExit"), 0u) << Log();

    std::filesystem::remove_all(work / "Lookup.dat");
    const std::string record = Ask("ZZ8AB", &status, "15");
    EXPECT_EQ(status, 0) << last_err;
    EXPECT_EQ(record.rfind("ZZ8AB|", 0), 0u) << record;
    EXPECT_EQ(Fields(record), 22u) << record;
    EXPECT_TRUE(callvane->running());
    callvane->signal(SIGTERM);
    callvane->wait();
    stub->signal(SIGTERM);
    stub->wait();
    std::filesystem::remove(home / "CallvaneDebugLog.txt");
  }
}

// While Callvane waits for the user's credentials, another request is refused as during a
// lookup: the first is answered for its own call sign, not for the two merged.
TEST_F(LinkProcessTest, RequestsWhileWaitingForCredentialsAreRefused) {
  Start("XML", /*with_credentials=*/false);
  auto first = AskInBackground("ZZ9ZZZ");
  ASSERT_TRUE(WaitFor([&] {
    return Log().find("XMLInitialize  ->") != std::string::npos ||
           Log().find("Username  -> ") != std::string::npos;
  })) << Log();
  // A second asker speaking the protocol directly, as Logger32 would.
  const std::uint32_t request = link().registerWindowMessage("InternetCallsignLookup");
  const WindowHandle window = link().findWindow("InternetCallsignLookup");
  for (char c : std::string("8AB")) ASSERT_TRUE(link().postMessage(window, request, 1, c));
  ASSERT_TRUE(link().postMessage(window, request, 2, 0));
  ASSERT_TRUE(WaitFor([&] { return Log().find("mHamCallHookCase2 DoingLookupExit") != std::string::npos; }))
      << Log();
  Configure("XML");
  EXPECT_EQ(first->wait(20000), 0) << first->err();
  EXPECT_EQ(first->out(), kZZ9ZZZ + "\n");
  EXPECT_EQ(Ask("ZZ8AB"), kZZ8AB);
  EXPECT_TRUE(callvane->running());
}

// callvane-lookup reads the Lookup.dat of the Callvane that answered, wherever it runs itself,
// and never one older than its request.
TEST_F(LinkProcessTest, TheAnsweringProgramsLookupDatAndNeverAnOlderOne) {
  Start("XML");
  TempDir elsewhere;
  WriteFile(elsewhere / "Lookup.dat", "OLD|RECORD\r\n");
  std::string out, err;
  EXPECT_EQ(RunProgram(LOOKUP_BIN, {"ZZ9ZZZ", "--timeout", "10"}, &out, &err, elsewhere.path().string()), 0)
      << err;
  EXPECT_EQ(out, kZZ9ZZZ + "\n");

  // A notice that comes before the file was written: the old file is refused.
  const auto old_time = std::filesystem::last_write_time(work / "Lookup.dat") - 1h;
  std::filesystem::last_write_time(work / "Lookup.dat", old_time);
  auto slow = AskInBackground("ZZ0SLOW");
  ASSERT_TRUE(WaitForStall());
  const WindowHandle asker = link().findWindow("Logger32");
  ASSERT_NE(asker, 0u);
  ASSERT_TRUE(link().postMessage(asker, link().registerWindowMessage("Logger32 1"), 20, 0));
  EXPECT_EQ(slow->wait(), 1);
  EXPECT_EQ(slow->out(), "");
  EXPECT_NE(slow->err().find("older than this request"), std::string::npos) << slow->err();
  Stub("/stub/release");
  EXPECT_EQ(Ask("ZZ8AB"), kZZ8AB) << last_err;
}

// Two askers at once: the second waits for the first; each gets its own record.
TEST_F(LinkProcessTest, TwoAskersAtOnceEachGetTheirOwnRecord) {
  Start("XML");
  auto first = AskInBackground("ZZ0SLOW");
  ASSERT_TRUE(WaitForStall());
  auto second = AskInBackground("ZZ8AB");
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(second->running());
  // The second has not even opened its Logger32 window, so no answer can go astray.
  std::size_t askers = 0;
  for (const auto& entry : std::filesystem::directory_iterator(Link()))
    if (entry.path().extension() == ".win" && ReadFile(entry.path()) == "Logger32") ++askers;
  EXPECT_EQ(askers, 1u);
  // Nothing of the second reached Callvane while the first held the link.
  EXPECT_EQ(Log().find("DoingLookupExit"), std::string::npos) << Log();
  Stub("/stub/release");
  EXPECT_EQ(first->wait(), 0) << first->err();
  EXPECT_EQ(first->out(), "ZZ0SLOW not found in lookup database|\n");
  EXPECT_EQ(second->wait(), 0) << second->err();
  EXPECT_EQ(second->out(), kZZ8AB + "\n");
}

// Several askers started together, their characters racing: each still gets its own record.
TEST_F(LinkProcessTest, ManyAskersStartedTogether) {
  Start("XML");
  const std::vector<std::pair<std::string, std::string>> asks = {{"ZZ9ZZZ", kZZ9ZZZ}, {"ZZ8AB", kZZ8AB},
                                                                 {"ZZ9ZZZ", kZZ9ZZZ}, {"ZZ8AB", kZZ8AB},
                                                                 {"ZZ9ZZZ", kZZ9ZZZ}, {"ZZ8AB", kZZ8AB}};
  std::vector<std::unique_ptr<Subprocess>> askers;
  for (const auto& ask : asks) askers.push_back(AskInBackground(ask.first));
  for (std::size_t i = 0; i < asks.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(askers[i]->wait(30000), 0) << askers[i]->err();
    EXPECT_EQ(askers[i]->out(), asks[i].second + "\n");
  }
  EXPECT_EQ(Log().find("DoingLookupExit"), std::string::npos);
}

// A second asker that cannot get the link within its time-out says so.
TEST_F(LinkProcessTest, AskerWaitingForTheLinkGivesUpAtItsTimeout) {
  Start("XML");
  auto first = AskInBackground("ZZ0SLOW");
  ASSERT_TRUE(WaitForStall());
  int status = -1;
  EXPECT_EQ(Ask("ZZ8AB", &status, "1"), "");
  EXPECT_EQ(status, 3);
  EXPECT_EQ(last_err, "callvane-lookup: another callvane-lookup kept the link busy\n");
  Stub("/stub/release");
  EXPECT_EQ(first->wait(), 0) << first->err();
}

// One link window per user, whatever the program folder; the lock file goes when the program
// ends, and a copy killed outright does not keep the next one from starting.
TEST_F(LinkProcessTest, OneCallvanePerUserAndItsLockFileGoesAtTheEnd) {
  Start("XML");
  const std::vector<std::string> home_b = {"--headless", "--home", (base_dir / "home-b").string()};
  std::filesystem::create_directories(base_dir / "home-b");
  std::string err;
  EXPECT_NE(RunProgram(CALLVANE_BIN, home_b, nullptr, &err, work.string()), 0);
  EXPECT_NE(err.find(" Already Running!"), std::string::npos) << err;
  std::size_t windows = 0;
  for (const auto& entry : std::filesystem::directory_iterator(Link()))
    if (entry.path().extension() == ".win" && ReadFile(entry.path()) == "InternetCallsignLookup") ++windows;
  EXPECT_EQ(windows, 1u);
  EXPECT_EQ(Ask("ZZ8AB"), kZZ8AB) << last_err;

  EXPECT_TRUE(std::filesystem::exists(Link() / "instance.lock"));
  callvane->signal(SIGTERM);
  EXPECT_EQ(callvane->wait(), 0);
  EXPECT_FALSE(std::filesystem::exists(Link() / "instance.lock"));

  Subprocess b(CALLVANE_BIN, home_b, work.string());
  ASSERT_TRUE(WaitFor([&] { return link().findWindow("InternetCallsignLookup") != 0; })) << b.err();
  b.signal(SIGKILL);
  b.wait();
  Subprocess again(CALLVANE_BIN, {"--headless", "--home", home.string()}, work.string());
  ASSERT_TRUE(WaitFor([&] { return link().findWindow("InternetCallsignLookup") != 0; })) << again.err();
  EXPECT_EQ(Ask("ZZ9ZZZ"), kZZ9ZZZ) << last_err;
  again.signal(SIGTERM);
  EXPECT_EQ(again.wait(), 0);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(Link()))
    if (entry.path().extension() == ".lock" && entry.path().filename() != "lookup.lock")
      left.push_back(entry.path().filename().string());
  EXPECT_TRUE(left.empty()) << left.front();
}

// Files planted in the link folder: a FIFO, a link to /dev/zero, a huge file, another user's
// file and links to a decoy socket. Nothing blocks, nothing is read whole, nothing reaches the decoy.
TEST_F(LinkProcessTest, PlantedFilesInTheLinkFolder) {
  Start("XML");
  ASSERT_EQ(Ask("ZZ8AB"), kZZ8AB) << last_err;
  const long before = ResidentKb(callvane->pid());

  const std::filesystem::path decoy_path = base_dir / "decoy.sock";
  const int decoy = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, decoy_path.c_str(), sizeof(addr.sun_path) - 1);
  ASSERT_EQ(bind(decoy, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);

  const std::filesystem::path link = Link();
  ASSERT_EQ(mkfifo((link / "1.1.win").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", link / "1.2.win");
  {
    std::ofstream huge(link / "1.3.win", std::ios::binary);
    huge << "Logger32";
  }
  std::filesystem::resize_file(link / "1.3.win", 300u << 20);
  WriteFile(link / "1.4.win", "Logger32");
  WriteFile(link / "1.5.win", "Logger32");
  std::filesystem::create_symlink(decoy_path, link / "1.5.sock");
  WriteFile(link / "1.6.win", "InternetCallsignLookup");
  std::filesystem::create_symlink(decoy_path, link / "1.6.sock");
  if (geteuid() == 0) {
    ASSERT_EQ(chown((link / "1.4.win").c_str(), 65534, 65534), 0);
    ASSERT_EQ(symlink(decoy_path.c_str(), (link / "1.4.sock").c_str()), 0);
  }

  for (const char* call : {"ZZ9ZZZ", "ZZ8AB"}) {
    int status = -1;
    const std::string record = Ask(call, &status);
    EXPECT_EQ(status, 0) << last_err;
    EXPECT_EQ(record, call == std::string("ZZ9ZZZ") ? kZZ9ZZZ : kZZ8AB);
  }
  char buffer[64];
  EXPECT_LT(recv(decoy, buffer, sizeof buffer, 0), 0) << "a message reached the decoy socket";
  close(decoy);
  EXPECT_LT(ResidentKb(callvane->pid()) - before, kMemoryBoundKb);
  EXPECT_TRUE(callvane->running());
}

// A flood while a fetch is stalled: the messages waiting for the program stay
// bounded (the rest are dropped and counted), and the lookups go on afterwards.
TEST_F(LinkProcessTest, FloodWhileAFetchIsStalledIsBounded) {
  Start("XML");
  ASSERT_EQ(Ask("ZZ8AB"), kZZ8AB) << last_err;
  const long before = ResidentKb(callvane->pid());
  auto slow = AskInBackground("ZZ0SLOW");
  ASSERT_TRUE(WaitForStall());
  Flood(3, 0, 300000);  // requests the hook swallows
  std::this_thread::sleep_for(300ms);
  const long during = ResidentKb(callvane->pid());
  Stub("/stub/release");
  EXPECT_EQ(slow->wait(), 0) << slow->err();
  EXPECT_EQ(slow->out(), "ZZ0SLOW not found in lookup database|\n");
  EXPECT_EQ(Ask("ZZ9ZZZ"), kZZ9ZZZ) << last_err;
  EXPECT_LT(during - before, kMemoryBoundKb) << "before " << before << " kB, during " << during << " kB";
  EXPECT_LT(ResidentKb(callvane->pid()) - before, kMemoryBoundKb);
  EXPECT_NE(Log().find("messages waiting"), std::string::npos);
}

// A flood of characters: the call sign stops at 64, logged once; the log stays small; the
// request after the flood asks for those 64 characters and the next one is normal again.
TEST_F(LinkProcessTest, FloodOfCharactersIsBoundedAtACallSignsLength) {
  Start("XML");
  ASSERT_EQ(Ask("ZZ8AB"), kZZ8AB) << last_err;
  const long before = ResidentKb(callvane->pid());
  const auto log_before = std::filesystem::file_size(home / "CallvaneDebugLog.txt");
  Flood(1, 'A', 200000);
  // Each character once logged the whole call sign: stop at once when the log runs away.
  bool runaway = false;
  ASSERT_TRUE(WaitFor([&] {
    runaway = std::filesystem::file_size(home / "CallvaneDebugLog.txt") - log_before > (1u << 20);
    return runaway || Log().find("SearchStringTooLong") != std::string::npos;
  }));
  if (runaway) {
    callvane->signal(SIGKILL);
    FAIL() << "the debug log grew past 1 MB";
  }
  const std::string sixty_four(64, 'A');
  int status = -1;
  EXPECT_EQ(Ask("ZZ9ZZZ", &status), sixty_four + " not found in lookup database|");
  EXPECT_EQ(status, 0) << last_err;
  EXPECT_EQ(Ask("ZZ9ZZZ"), kZZ9ZZZ) << last_err;
  EXPECT_EQ(Count(Log(), "SearchStringTooLong"), 1u);  // once for the call sign that ran over
  EXPECT_LT(std::filesystem::file_size(home / "CallvaneDebugLog.txt") - log_before, 1u << 20);
  EXPECT_LT(ResidentKb(callvane->pid()) - before, kMemoryBoundKb);
}

// Message numbers used up, or a table that is not a plain file: said once on standard error
// and in the debug log, no hang.
TEST_F(LinkProcessTest, MessageNumbersThatCannotBeHadAreReported) {
  struct Case {
    const char* name;
    const char* said;
  };
  for (const Case& c : {Case{"used up", "no window message numbers are left"},
                        Case{"FIFO", "is not a plain file of this user"}}) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path atoms = Link() / "atoms";
    std::filesystem::remove(atoms);
    if (std::string(c.name) == "FIFO") {
      ASSERT_EQ(mkfifo(atoms.c_str(), 0600), 0);
    } else {
      std::string table;
      for (std::uint32_t n = kFirstRegisteredMessage; n <= 0xFFFF; ++n)
        table += std::to_string(n) + " filler" + std::to_string(n) + "\n";
      WriteFile(atoms, table);
    }
    Settings(home).CheckforInIfile();
    Settings(home).WriteIniValue("Debug", "True");
    StartCallvane(CALLVANE_BIN, {"--headless", "--home", home.string()});
    ASSERT_TRUE(WaitFor([&] { return Log().find("Form_Load End") != std::string::npos; })) << Log();
    EXPECT_EQ(Count(callvane->err(), c.said), 1u) << callvane->err();
    EXPECT_EQ(Count(Log(), c.said), 1u) << Log();
    std::string out, err;
    EXPECT_NE(Lookup(LOOKUP_BIN, "ZZ9ZZZ", &out, &err, "2"), 0);
    EXPECT_TRUE(callvane->running());
    callvane->signal(SIGTERM);
    EXPECT_EQ(callvane->wait(), 0);
    std::filesystem::remove(atoms);
    std::filesystem::remove(home / "CallvaneDebugLog.txt");
  }
}

}  // namespace
}  // namespace callvane::test
