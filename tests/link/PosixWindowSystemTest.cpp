/*
 * Runs the window system over real datagram sockets: instances that share one temporary folder
 * create windows, find them by title and post messages, and a window's procedure runs when its
 * receiver's loop is pumped. The fixture supplies the folder, a loop the test pumps by hand, and
 * helpers for raw datagrams and for the paths of a window's two files. What a procedure received
 * is therefore checked after pumping until a condition holds, not straight after a post. Two tests
 * fork, so that a window belongs to another process, and one of them learns the child's verdict
 * from its exit status.
 */
#include "platform/posix/PosixWindowSystem.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Timer.h"
#include "platform/headless/HeadlessEventLoop.h"
#include "support/RawDatagram.h"
#include "support/TempDir.h"
#include "support/VirtualEventLoop.h"

namespace callvane::test {
namespace {

using namespace std::chrono_literals;

// The four arguments of one procedure call. The defaulted comparison lets a test compare whole
// vectors, which checks count, order and values together.
struct Received {
  WindowHandle hwnd;
  std::uint32_t msg;
  std::uintptr_t wParam;
  std::intptr_t lParam;
  bool operator==(const Received&) const = default;
};

// Real sockets in a private temporary folder; the loop is pumped until a condition holds.
class PosixWindowSystemTest : public ::testing::Test {
 protected:
  // Members are built before this body runs, so the folder exists here and is closed to other
  // users before a test gives it to a window system.
  PosixWindowSystemTest() { chmod(dir.path().c_str(), 0700); }

  // The procedure keeps a reference to the vector, which must exist for as long as the loop may
  // still run it. The result is copied and becomes the answer that sendMessage returns.
  WindowProc Recorder(std::vector<Received>& into, std::intptr_t result = 0) {
    return [&into, result](WindowHandle h, std::uint32_t m, std::uintptr_t w, std::intptr_t l) {
      into.push_back({h, m, w, l});
      return result;
    };
  }
  // Pumps until done() or a generous deadline; false on the deadline.
  bool PumpUntil(const std::function<bool()>& done) {
    // Real time is used, not the loop's, because datagrams arrive from sockets and other
    // processes. done() is tested before the clock, so a condition met by the last doEvents()
    // counts even if the deadline has passed by then.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      loop.doEvents();
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  // Pumps for the whole span without a condition. This suits a check that nothing more arrives,
  // for which there is no event to wait for.
  void PumpFor(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      loop.doEvents();
      std::this_thread::sleep_for(1ms);
    }
  }
  // A handle carries two numbers: the upper 32 bits and the lower 32 bits. Handle
  // 0x0000000500000002 gives "5.2.sock".
  std::filesystem::path SocketOf(WindowHandle h) const {
    return dir / (std::to_string(h >> 32) + "." + std::to_string(h & 0xFFFFFFFFu) + ".sock");
  }
  std::filesystem::path TitleOf(WindowHandle h) const {
    return dir / (std::to_string(h >> 32) + "." + std::to_string(h & 0xFFFFFFFFu) + ".win");
  }
  // Sends raw bytes to a window's socket, optionally with credentials of our choosing.
  ssize_t SendRaw(WindowHandle h, const std::string& bytes, const ucred* cred = nullptr) {
    return SendRawDatagram(SocketOf(h), bytes, cred);
  }
  static std::string Datagram(std::uint32_t msg, std::uint64_t wParam, std::int64_t lParam) {
    WireMessage w;
    w.msg = msg;
    w.wParam = wParam;
    w.lParam = lParam;
    unsigned char bytes[WireMessage::kSize];
    w.encode(bytes);
    // The length is passed because the encoding contains zero bytes, which would end a string
    // built from the pointer alone.
    return std::string(reinterpret_cast<char*>(bytes), sizeof(bytes));
  }

  TempDir dir;
  VirtualEventLoop loop;
};

TEST(WireMessageTest, LayoutIsLittleEndian) {
  WireMessage w;
  w.msg = 0xC001;
  w.wParam = 2;
  w.lParam = -1;
  unsigned char bytes[WireMessage::kSize];
  w.encode(bytes);
  // The bytes are spelled out instead of taken from encode(), so a change of field order or byte
  // order shows up here: 0xC001 must appear as 01 C0, and -1 as eight FF bytes.
  const unsigned char expected[WireMessage::kSize] = {
      'C',  'V',  'W',  'M',  1,    0,    0,    0,      // magic, version, reserved
      0x01, 0xC0, 0,    0,    0,    0,    0,    0,      // msg, reserved
      2,    0,    0,    0,    0,    0,    0,    0,      // wParam
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};  // lParam
  EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof(bytes)));
  WireMessage back;
  std::string reason;
  ASSERT_TRUE(WireMessage::decode(bytes, sizeof(bytes), back, reason));
  EXPECT_EQ(back.msg, 0xC001u);
  EXPECT_EQ(back.wParam, 2u);
  EXPECT_EQ(back.lParam, -1);
}

TEST_F(PosixWindowSystemTest, MessageNamesShareNumbersAcrossInstances) {
  PosixWindowSystem a(loop, dir.path());
  PosixWindowSystem b(loop, dir.path());
  const std::uint32_t lookup = a.registerWindowMessage("InternetCallsignLookup");
  const std::uint32_t logger = b.registerWindowMessage("Logger32 1");
  EXPECT_GE(lookup, kFirstRegisteredMessage);
  // The second name is registered through the other instance. If each instance counted for itself,
  // both names would get the same first number and this would fail.
  EXPECT_NE(lookup, logger);
  EXPECT_EQ(b.registerWindowMessage("InternetCallsignLookup"), lookup);
  EXPECT_EQ(a.registerWindowMessage("LOGGER32 1"), logger) << "names compare without letter case";
  // An empty name, a name with a line break and one of 300 characters yield 0, which lies outside
  // the range of valid message numbers.
  for (const std::string& bad : {std::string(), std::string("two\nlines"), std::string(300, 'x')})
    EXPECT_EQ(a.registerWindowMessage(bad), 0u);
}

TEST_F(PosixWindowSystemTest, FindsWindowsByExactTitleAndForgetsClosedOnes) {
  PosixWindowSystem a(loop, dir.path());
  PosixWindowSystem b(loop, dir.path());
  std::vector<Received> got;
  const WindowHandle h = a.createWindow("Logger32", Recorder(got));
  ASSERT_NE(h, 0u);
  EXPECT_EQ(b.findWindow("Logger32"), h);
  // A window posted to before it closed is not reached after.
  EXPECT_TRUE(b.postMessage(h, 0xC000, 1, 2));
  // Near misses of a title: a prefix, another letter case and a trailing blank. Unlike message
  // names, titles must match exactly.
  EXPECT_EQ(b.findWindow("Logger3"), 0u);
  EXPECT_EQ(b.findWindow("logger32"), 0u);
  EXPECT_EQ(b.findWindow("Logger32 "), 0u);
  // No doEvents() has run since the post above, so the window closes while that message has not
  // yet reached its procedure.
  a.destroyWindow(h);
  EXPECT_EQ(b.findWindow("Logger32"), 0u);
  EXPECT_FALSE(std::filesystem::exists(SocketOf(h)));
  EXPECT_FALSE(std::filesystem::exists(TitleOf(h)));
  EXPECT_FALSE(b.postMessage(h, 0xC000, 1, 2));
}

TEST_F(PosixWindowSystemTest, PostedMessagesRunTheCurrentProcedureOnTheLoop) {
  PosixWindowSystem receiver(loop, dir.path());
  PosixWindowSystem sender(loop, dir.path());
  std::vector<Received> first, second;
  const WindowHandle h = receiver.createWindow("InternetCallsignLookup", Recorder(first));
  const std::uint32_t msg = sender.registerWindowMessage("InternetCallsignLookup");
  for (int code : {90, 90, 57, 90})
    ASSERT_TRUE(sender.postMessage(sender.findWindow("InternetCallsignLookup"), msg, 1, code));
  // Nothing runs outside the loop.
  std::this_thread::sleep_for(50ms);
  // The pause gives the datagrams time to arrive, yet the procedure must wait for doEvents() on
  // this thread.
  EXPECT_TRUE(first.empty());
  // The procedure in place when the message is handled is the one that runs.
  WindowProc old = receiver.setWindowProc(h, Recorder(second, 7));
  ASSERT_TRUE(old);
  ASSERT_TRUE(PumpUntil([&] { return second.size() == 4; }));
  EXPECT_TRUE(first.empty());
  // The repeated 90 must show up as two messages: equal posts are neither merged nor reordered.
  EXPECT_EQ(second,
            (std::vector<Received>{{h, msg, 1, 90}, {h, msg, 1, 90}, {h, msg, 1, 57}, {h, msg, 1, 90}}));
  // No pumping is needed here: sendMessage runs the procedure during the call and hands back its
  // result, the 7 given to the second Recorder.
  EXPECT_EQ(receiver.sendMessage(h, 0x0400, 0, 0), 7);
  EXPECT_EQ(receiver.droppedCount(), 0u);
}

// Under a loop that reads the socket itself while it waits, the receiver thread takes over while
// the loop is busy: messages still run once each, in the order they were sent.
TEST_F(PosixWindowSystemTest, MessagesKeepTheirOrderWhoeverReadsThem) {
  // The receiver gets a loop of its own, run by this thread, while the sender posts from another
  // thread and its loop is not pumped at all.
  HeadlessEventLoop ui;
  PosixWindowSystem receiver(ui, dir.path());
  PosixWindowSystem sender(loop, dir.path());
  // With 1400 messages the procedure pauses 20 times (1400 / 70) and the posting thread 200 times
  // (1400 / 7), so reading changes hands repeatedly.
  constexpr int kMessages = 1400;
  std::vector<std::intptr_t> got;
  const WindowHandle h =
      receiver.createWindow("Ordered", [&](WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t l) {
        got.push_back(l);
        // Now and then busy for longer than the receiver leaves messages to the loop.
        if (got.size() % 70 == 0) std::this_thread::sleep_for(3ms);
        if (got.size() == kMessages) ui.quit();
        return std::intptr_t{0};
      });
  ASSERT_NE(h, 0u);
  // If a message were lost, the count would not be reached and run() would not return. This timer
  // ends the loop, so the size check below reports the loss instead of the test hanging.
  Timer deadline(ui, 30s);
  deadline.onTick = [&] { ui.quit(); };
  deadline.setEnabled(true);
  std::thread posting([&] {
    const WindowHandle to = sender.findWindow("Ordered");
    for (int i = 0; i < kMessages; ++i) {
      EXPECT_TRUE(sender.postMessage(to, 0x0400, 0, i));
      // A call sign at a time, more slowly than the loop takes them (else the queue's bound drops).
      if (i % 7 == 6) std::this_thread::sleep_for(1ms);
    }
  });
  ui.run();
  // The join comes before the assertions because a failed ASSERT leaves the function, and
  // destroying a thread that is still joinable terminates the program.
  posting.join();
  // Checked first, so that the indexes in the next loop stay inside the vector.
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kMessages)) << receiver.droppedCount() << " dropped";
  for (int i = 0; i < kMessages; ++i) ASSERT_EQ(got[i], i) << "message " << i << " out of order";
  EXPECT_EQ(receiver.droppedCount(), 0u);
  // The procedure refers to got, which is destroyed before receiver because it was declared later,
  // so the window is closed while got still exists.
  receiver.destroyWindow(h);
}

TEST_F(PosixWindowSystemTest, MalformedDatagramsAreDroppedAndCounted) {
  PosixWindowSystem ws(loop, dir.path());
  std::vector<Received> got;
  std::vector<std::string> reasons;
  ws.onDropped = [&](const std::string& reason, std::uint64_t) { reasons.push_back(reason); };
  const WindowHandle h = ws.createWindow("InternetCallsignLookup", Recorder(got));
  std::string wrong_magic = Datagram(0xC000, 1, 90);
  // Index 0 is the first magic byte and index 4 the version, which is 1 in a valid datagram. One
  // changed byte leaves the rest valid, so just that check can refuse it.
  wrong_magic[0] = 'X';
  std::string wrong_version = Datagram(0xC000, 1, 90);
  wrong_version[4] = 2;
  // Six datagrams: short text, nothing at all, wrong magic, wrong version, four bytes too many and
  // one byte too few.
  const std::string garbage[] = {std::string("hello"),
                                 std::string(),
                                 wrong_magic,
                                 wrong_version,
                                 Datagram(0xC000, 1, 90) + "tail",
                                 std::string(WireMessage::kSize - 1, '\0')};
  // The test is for 0 or more, since sending the empty datagram succeeds with 0 bytes.
  for (const std::string& g : garbage) ASSERT_GE(SendRaw(h, g), 0);
  // The valid datagram goes last: its delivery shows that the window still receives after the bad
  // ones.
  ASSERT_EQ(SendRaw(h, Datagram(0xC000, 1, 90)), static_cast<ssize_t>(WireMessage::kSize));
  ASSERT_TRUE(PumpUntil([&] { return got.size() == 1 && ws.droppedCount() == std::size(garbage); }));
  EXPECT_EQ(got[0], (Received{h, 0xC000, 1, 90}));
  // Further pumping would expose a late second delivery, which the size check below would catch.
  PumpFor(20ms);
  ASSERT_FALSE(reasons.empty());
  EXPECT_EQ(got.size(), 1u);
}

// Credentials of another user: root may forge them, which the kernel checks for everyone else.
TEST_F(PosixWindowSystemTest, SenderOfAnotherUserIsRefused) {
  PosixWindowSystem ws(loop, dir.path());
  std::vector<Received> got;
  const WindowHandle h = ws.createWindow("InternetCallsignLookup", Recorder(got));
  const ucred other{getpid(), 65534, 65534};
  const ssize_t sent = SendRaw(h, Datagram(0xC000, 1, 90), &other);
  // An ordinary user cannot get such a datagram sent at all, so the refusal by the receiver can be
  // tested as root alone.
  if (geteuid() != 0) {
    EXPECT_LT(sent, 0) << "the kernel lets an ordinary user claim another uid";
    return;
  }
  ASSERT_EQ(sent, static_cast<ssize_t>(WireMessage::kSize));
  ASSERT_TRUE(PumpUntil([&] { return ws.droppedCount() == 1; }));
  // The same route with the real user and group must work, which ties the refusal to the
  // credentials. The code 57 instead of 90 tells which of the two datagrams got through.
  const ucred own{getpid(), geteuid(), getegid()};
  ASSERT_EQ(SendRaw(h, Datagram(0xC000, 1, 57), &own), static_cast<ssize_t>(WireMessage::kSize));
  ASSERT_TRUE(PumpUntil([&] { return !got.empty(); }));
  EXPECT_EQ(got, (std::vector<Received>{{h, 0xC000, 1, 57}}));
}

TEST_F(PosixWindowSystemTest, EntryOfAKilledProcessIsIgnoredAndCleaned) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves with _exit, so it neither destroys its copy of the fixture, which would
  // remove the folder the parent still uses, nor goes on to the tests that follow.
  if (child == 0) {
    PosixWindowSystem ws(loop, dir.path());
    const char ok = ws.createWindow("Logger32", [](WindowHandle, std::uint32_t, std::uintptr_t,
                                                   std::intptr_t) { return std::intptr_t{0}; }) != 0
                        ? 'y'
                        : 'n';
    // The byte tells the parent that the window exists. Until it arrives the parent blocks in
    // read(), so it does not search too early.
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  // Without this close, a child that died before writing would leave the parent blocked, because
  // its own open write end keeps the pipe from reporting its end.
  close(ready[1]);
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  close(ready[0]);
  ASSERT_EQ(ok, 'y');
  PosixWindowSystem ws(loop, dir.path());
  const WindowHandle stale = ws.findWindow("Logger32");
  ASSERT_NE(stale, 0u);
  // SIGKILL cannot be caught, so the child gets no chance to clean up and its files stay behind.
  // Waiting for it ensures that its socket is closed before the post below.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(std::filesystem::exists(TitleOf(stale)));

  EXPECT_FALSE(ws.postMessage(stale, 0xC000, 20, 0));
  EXPECT_EQ(ws.findWindow("Logger32"), 0u);
  EXPECT_FALSE(std::filesystem::exists(TitleOf(stale)));
  EXPECT_FALSE(std::filesystem::exists(SocketOf(stale)));
  // A live window of the same title is found past a stale entry.
  WriteFile(dir / "1.1.win", "Logger32");
  std::vector<Received> got;
  const WindowHandle live = ws.createWindow("Logger32", Recorder(got));
  EXPECT_EQ(ws.findWindow("Logger32"), live);
  EXPECT_FALSE(std::filesystem::exists(dir / "1.1.win"));
}

// Two processes, as Logger32 and Callvane: characters in order, an answer back.
TEST_F(PosixWindowSystemTest, MessagesBetweenProcesses) {
  // The fork comes before either window system is made, since fork copies the calling thread alone
  // and a receiver thread would be missing in the child.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PosixWindowSystem ws(loop, dir.path());
    bool answered = false;
    const std::uint32_t done = ws.registerWindowMessage("Logger32 1");
    ws.createWindow("Logger32", [&](WindowHandle, std::uint32_t m, std::uintptr_t w, std::intptr_t l) {
      // Once true, the flag stays true, so a later message cannot undo the answer.
      answered = answered || (m == done && w == 20 && l == 0);
      return std::intptr_t{0};
    });
    WindowHandle target = 0;
    // The parent may not have opened its window yet, so the child keeps searching. The exit status
    // names the step that failed: 2 no window found, 3 a post refused, 4 no answer.
    if (!PumpUntil([&] { return (target = ws.findWindow("InternetCallsignLookup")) != 0; })) _exit(2);
    const std::uint32_t request = ws.registerWindowMessage("InternetCallsignLookup");
    // The call sign travels one character per message as lParam, here 90, 90, 57, 90. wParam 1
    // marks a character, and wParam 2 marks the end.
    for (char c : std::string("ZZ9Z"))
      if (!ws.postMessage(target, request, 1, c)) _exit(3);
    if (!ws.postMessage(target, request, 2, 0)) _exit(3);
    _exit(PumpUntil([&] { return answered; }) ? 0 : 4);
  }
  PosixWindowSystem ws(loop, dir.path());
  std::string call;
  bool look_up = false;
  const std::uint32_t request = ws.registerWindowMessage("InternetCallsignLookup");
  ws.createWindow("InternetCallsignLookup",
                  [&](WindowHandle, std::uint32_t m, std::uintptr_t w, std::intptr_t l) {
                    if (m == request && w == 1) call += static_cast<char>(l);
                    if (m == request && w == 2) look_up = true;
                    return std::intptr_t{0};
                  });
  ASSERT_TRUE(PumpUntil([&] { return look_up; }));
  // The end marker was posted last and order is kept, so the text must be complete once look_up is
  // set.
  EXPECT_EQ(call, "ZZ9Z");
  // The child opened its window before it posted anything, so one search is enough here.
  const WindowHandle logger32 = ws.findWindow("Logger32");
  ASSERT_NE(logger32, 0u);
  // The upper half of a handle is the process id of the window's owner.
  EXPECT_EQ(logger32 >> 32, static_cast<WindowHandle>(child));
  EXPECT_TRUE(ws.postMessage(logger32, ws.registerWindowMessage("Logger32 1"), 20, 0));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace callvane::test
