// The link between two real processes: Callvane (the program, or a peer with a fixed lookup)
// and callvane-lookup standing for Logger32.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/Settings.h"
#include "platform/posix/PosixWindowSystem.h"
#include "platform/posix/RuntimeDir.h"
#include "support/ProcessTest.h"
#include "support/RawDatagram.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace callvane::test {
namespace {

using namespace std::chrono_literals;

// The peer's QSL value "A|B" becomes "A B": the record keeps its 22 fields.
const std::string kRecordTail =
    "|JOHN Q|DOE|1 MAIN ST|ANYTOWN|CT|06000|USA|E||HARTFORD|FN31|41.7|-72.7|Not Available||A B||||N|Y";

class LinkEndToEndTest : public ProcessTest {
 protected:
  // The default content goes in first, since writing it later would wipe the Debug setting. The
  // tests read the log that Debug turns on.
  LinkEndToEndTest() {
    Settings settings(home);
    WriteFile(settings.iniPath(), Settings::DefaultContent());
    settings.WriteIniValue("Debug", "True");
  }

  // The lookup type is written before the process starts. The peer accepts the home folder as its
  // one argument and exits with 64 otherwise, while the program takes named options.
  void Start(const char* program, const std::string& lookup_type) {
    Settings(home).WriteIniValue("LookupType", lookup_type);
    const bool peer = std::string(program) == PEER_BIN;
    const std::vector<std::string> args =
        peer ? std::vector<std::string>{home.string()}
             : std::vector<std::string>{"--headless", "--home", home.string()};
    StartCallvane(program, args);
  }
  int Lookup(const std::string& call, std::string* out, std::string* err, const std::string& timeout = "10") {
    return ProcessTest::Lookup(LOOKUP_BIN, call, out, err, timeout);
  }
  // A msg of 0 stands for the registered link message, whose number is known only at run time.
  // Another value, such as WM_SYSCOMMAND, is posted as it is.
  void Post(std::uintptr_t wParam, std::intptr_t lParam, std::uint32_t msg = 0) {
    if (msg == 0) msg = link().registerWindowMessage("InternetCallsignLookup");
    ASSERT_TRUE(link().postMessage(link().findWindow("InternetCallsignLookup"), msg, wParam, lParam));
  }
  // The search resumes one character after each hit, so overlapping pieces count: "aa" is found
  // twice in "aaa".
  static std::size_t Count(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
  }
};

TEST_F(LinkEndToEndTest, TheProgramTakesTheCharactersInOrder) {
  Start(CALLVANE_BIN, "Not Set");
  std::string out, err;
  // No lookup type yet: the characters are kept and nobody answers.
  EXPECT_EQ(Lookup("ZZ9Z", &out, &err, "1"), 3);
  EXPECT_EQ(err, "callvane-lookup: no answer within 1 s\n");
  ASSERT_TRUE(WaitFor([&] { return Log().find("SearchStringfromL32  ->  = ZZ9Z\r\n") != std::string::npos; }))
      << Log();
  const std::string log = Log();
  // The line end is part of each search, so that Z does not match the entries for ZZ or ZZ9.
  const auto z = log.find("SearchStringfromL32  ->  = Z\r\n");
  const auto zz = log.find("SearchStringfromL32  ->  = ZZ\r\n");
  const auto zz9 = log.find("SearchStringfromL32  ->  = ZZ9\r\n");
  EXPECT_TRUE(z < zz && zz < zz9) << log;
  // Closing through the frame is not the hook's: the window's own procedure closes the program.
  Post(SC_CLOSE, 0, WM_SYSCOMMAND);
  EXPECT_EQ(callvane->wait(), 0);
  callvane.reset();
  EXPECT_EQ(link().findWindow("InternetCallsignLookup"), 0u);
}

TEST_F(LinkEndToEndTest, NoCallvaneWindow) {
  std::string out, err;
  // Nothing was started, so there is no window to find: status 2, as against 3 for a window that
  // does not answer in time.
  EXPECT_EQ(Lookup("ZZ9Z", &out, &err), 2);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "callvane-lookup: no Callvane window (is callvane running?)\n");
}

TEST_F(LinkEndToEndTest, AnswerIsTheOneLineOfLookupDat) {
  // Three old lines, so that an answer appended to the file or written over just its beginning
  // would leave a visible rest.
  WriteFile(work / "Lookup.dat", "OLD1|X\r\nOLD2|Y\r\nOLD3|Z\r\n");
  Start(PEER_BIN, "XML");
  std::string out, err;
  ASSERT_EQ(Lookup("ZZ9Z", &out, &err), 0) << err << callvane->err();
  EXPECT_EQ(out, "ZZ9Z" + kRecordTail + "\n");
  // The file keeps the CR LF line end, while the lookup program prints a plain LF.
  EXPECT_EQ(ReadFile(work / "Lookup.dat"), "ZZ9Z" + kRecordTail + "\r\n");
  // Characters outside ASCII travel as Windows-1252 codes and come back as UTF-8.
  ASSERT_EQ(Lookup("ZZ\xC3\x89", &out, &err), 0) << err;
  EXPECT_EQ(out, "ZZ\xC3\x89" + kRecordTail + "\n");
  // The same letter is the two bytes C3 89 in UTF-8 on the command line and the single byte C9 in
  // the file.
  EXPECT_EQ(ReadFile(work / "Lookup.dat"), "ZZ\xC9" + kRecordTail + "\r\n");
}

TEST_F(LinkEndToEndTest, RequestsDuringALookupAreDroppedAndOtherRequestsSwallowed) {
  Start(PEER_BIN, "XML");
  std::string out, err;
  Subprocess slow(LOOKUP_BIN, {"SLOW", "--timeout", "20"});
  // The peer creates busy once it is inside the lookup, so the requests posted from here on arrive
  // while it is running. It pumps events while it waits, which is how they get handled at all.
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(work / "busy"); }));
  Post(1, 'Z');
  Post(2, 0);
  Post(3, 'X');
  // The lookup is released only after the log shows a dropped request. Released sooner, it could
  // finish first and the requests would be taken as ordinary ones.
  ASSERT_TRUE(WaitFor([&] {
    return Log().find("mHamCallHookCase2 DoingLookupExit  ->  = True") != std::string::npos;
  })) << Log();
  // The peer tests for existence alone, so a directory does as well as a file.
  std::filesystem::create_directory(work / "release");
  EXPECT_EQ(slow.wait(), 0) << slow.err();
  EXPECT_EQ(slow.out(), "SLOW" + kRecordTail + "\n");
  EXPECT_NE(Log().find("mHamCallHookCase1 DoingLookupExit  ->  = True"), std::string::npos);
  // Nothing of the dropped requests is left: the next call sign starts clean.
  Post(3, 'X');
  ASSERT_EQ(Lookup("ZZ9Z", &out, &err), 0) << err;
  EXPECT_EQ(out, "ZZ9Z" + kRecordTail + "\n");
}

// Another user's sender, garbage and a dead Logger32's entry: nothing changes, nothing crashes.
TEST_F(LinkEndToEndTest, HostileOrStaleTrafficChangesNothing) {
  Start(PEER_BIN, "XML");
  const WindowHandle target = link().findWindow("InternetCallsignLookup");
  // The socket is named after the two 32-bit halves of the window handle in decimal:
  // 0x000004D200000001 gives 1234.1.sock.
  const std::filesystem::path socket_path =
      *UserRuntimeDir() /
      (std::to_string(target >> 32) + "." + std::to_string(target & 0xFFFFFFFFu) + ".sock");
  const auto send_raw = [&](const std::string& bytes, const ucred* cred) {
    return SendRawDatagram(socket_path, bytes, cred);
  };
  // A well-formed request carrying the character X. If it were delivered, X would appear in the
  // log as a search string, which the last check rules out.
  WireMessage w;
  w.msg = link().registerWindowMessage("InternetCallsignLookup");
  w.wParam = 1;
  w.lParam = 'X';
  unsigned char bytes[WireMessage::kSize];
  w.encode(bytes);
  const std::string valid(reinterpret_cast<char*>(bytes), sizeof(bytes));
  // Sending succeeds even for malformed bytes, because a datagram is judged by its receiver.
  EXPECT_GE(send_raw("garbage", nullptr), 0);
  EXPECT_GE(send_raw(valid.substr(0, 20), nullptr), 0);
  const ucred other{getpid(), 65534, 65534};
  // The kernel lets root attach another user's credentials, so the message goes out and the
  // receiver has to drop it. For an ordinary user the send itself fails.
  if (geteuid() == 0) {
    EXPECT_EQ(send_raw(valid, &other), static_cast<ssize_t>(valid.size()));
  } else {
    EXPECT_LT(send_raw(valid, &other), 0);
  }
  ASSERT_TRUE(WaitFor([&] { return Count(Log(), "WindowSystem dropped datagram") >= 1; })) << Log();

  // A Logger32 that was killed left its window entry behind.
  const pid_t dead = fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) {
    VirtualEventLoop child_loop;
    PosixWindowSystem ws(child_loop, *UserRuntimeDir());
    ws.createWindow("Logger32", [](WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t) {
      return std::intptr_t{0};
    });
    // SIGKILL runs no destructors, so the window entry stays behind. It also keeps the child from
    // going on into the rest of the test.
    raise(SIGKILL);
  }
  // Reaps the child, since a zombie would still hold its process id and the entry would not yet
  // look abandoned.
  waitpid(dead, nullptr, 0);

  std::string out, err;
  ASSERT_EQ(Lookup("ZZ9Z", &out, &err), 0) << err;
  EXPECT_EQ(out, "ZZ9Z" + kRecordTail + "\n");
  EXPECT_TRUE(callvane->running());
  // The peer ends each drop message with a running count, such as "(1 so far)".
  EXPECT_NE(Log().find("so far)"), std::string::npos);
  EXPECT_EQ(Log().find("SearchStringfromL32  ->  = X"), std::string::npos)
      << "a refused datagram was delivered";
}

}  // namespace
}  // namespace callvane::test
