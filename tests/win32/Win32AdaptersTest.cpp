// The Windows adapters against the real system under Wine (or Windows): registry, DPAPI,
// MSXML, window messages, the message loop, the instance lock and WinINet.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/DebugLog.h"
#include "platform/BrowserEmulation.h"
#include "platform/win32/DpapiDataProtector.h"
#include "platform/win32/MsXmlParser.h"
#include "platform/win32/Win32EventLoop.h"
#include "platform/win32/Win32InstanceLock.h"
#include "platform/win32/Win32MappedFile.h"
#include "platform/win32/Win32Registry.h"
#include "platform/win32/Win32WindowSystem.h"
#include "platform/win32/WinInetTransfer.h"
#include "support/Fakes.h"
#include "support/TempDir.h"
#include "win32/WineStub.h"

// After the program's headers: the system's message macros share their names.
#include <windows.h>

#include <objbase.h>

namespace callvane::test {
namespace {

using namespace std::chrono_literals;

// ---- registry: the browser emulation value in the system's own registry

// HKLM keys opened as the program opens them (64-bit view), made or cleared by the test as
// an installer would.
struct RegKey {
  // A failed open or create is not reported here: key stays null, and the caller tells by that.
  // With create false a missing key is not made, so the same constructor can prove that a key does
  // not exist. RegCreateKeyExA opens the key if it is already there, so create true suits both
  // cases.
  explicit RegKey(const char* path, bool create) {
    if (create)
      RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr,
                      &key, nullptr);
    else
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &key);
  }
  ~RegKey() {
    if (key != nullptr) RegCloseKey(key);
  }
  std::optional<DWORD> dword(const char* name) const {
    DWORD type = 0, data = 0, size = sizeof data;
    // No key, no value, a value of another type and data longer than four bytes all give nullopt,
    // so a test cannot tell them apart. A stored 0 is different: it comes back as 0.
    if (key == nullptr ||
        RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
      return std::nullopt;
    return data;
  }
  void setDword(const char* name, DWORD value) {
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  }
  void setText(const char* name, const std::string& value) {
    // REG_SZ data counts its terminating zero: "11.0.90" has 7 characters and is stored as 8
    // bytes.
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
  }
  // The result is dropped because the value may well be absent, which is the state wanted anyway.
  void remove(const char* name) { RegDeleteValueA(key, name); }
  HKEY key = nullptr;
};

constexpr const char* kTestVersionKey = "SOFTWARE\\Callvane Tests\\Internet Explorer";

// Works on the machine's real registry, so both emulation keys are made sure to exist and their
// entry is removed before a test and again after it. A test therefore starts from "keys present,
// no entry" and must write whatever else it needs.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* path : {BrowserEmulation::kEmulationKey, BrowserEmulation::kEmulationKey32}) {
      RegKey key(path, true);
      // Opening the keys for writing needs rights on HKLM; without them the test stops here
      // instead of failing later with a misleading value.
      ASSERT_NE(key.key, nullptr) << path;
      key.remove(BrowserEmulation::kEntryName);
    }
  }
  // Clears the entry again so that no test value stays behind for a real program; the keys
  // themselves are left in place.
  void TearDown() override { SetUp(); }

  // Runs the whole setup once with a fresh log, clock and dialogs, and gives back the major
  // version it stored in the variable handed to it. The name differs from the fixture's SetUp by
  // one capital letter.
  std::uint32_t setUp(Registry& registry) {
    std::uint32_t major = 0;
    FakeClock clock;
    DebugLog log(folder.path(), clock);
    FakeDialogs dialogs;
    BrowserEmulation(registry, dialogs, log, major).SetupBrowserEmulation();
    return major;
  }

  TempDir folder;
  Win32Registry registry;
};

TEST_F(RegistryTest, WritesTheEntryUnderBothKeysFromTheSystemsBrowserVersion) {
  // Whatever browser version this system reports, the entry matches it.
  RegKey ie(BrowserEmulation::kVersionKey, false);
  ASSERT_NE(ie.key, nullptr) << "no browser version key on this system";
  // Internet Explorer 10 and later keep a 9.x number in Version and the real one in
  // svcUpdateVersion, so that value is taken first and Version is the fallback for older systems.
  const auto version = registry.readString(BrowserEmulation::kVersionKey, "svcUpdateVersion")
                           ? registry.readString(BrowserEmulation::kVersionKey, "svcUpdateVersion")
                           : registry.readString(BrowserEmulation::kVersionKey, "Version");
  ASSERT_TRUE(version.has_value());
  const auto major = BrowserEmulation::MajorVersion(*version);
  ASSERT_TRUE(major.has_value()) << *version;

  EXPECT_EQ(setUp(registry), *major);
  // The temporary RegKey lives to the end of the full expression, so its handle is still open
  // while dword reads.
  EXPECT_EQ(RegKey(BrowserEmulation::kEmulationKey, false).dword("Callvane.exe"),
            BrowserEmulation::EmulationData(*major));
  EXPECT_EQ(RegKey(BrowserEmulation::kEmulationKey32, false).dword("Callvane.exe"),
            BrowserEmulation::EmulationData(*major));
}

TEST_F(RegistryTest, AnEntryOnlyInThe32BitViewStopsTheWrite) {
  // SetUp has removed both entries, so after this line the 32-bit key alone holds one. The 64-bit
  // key staying empty shows that one non-zero entry is enough to hold back the write, and 8000
  // staying as it was shows that it is not replaced.
  RegKey(BrowserEmulation::kEmulationKey32, false).setDword("Callvane.exe", 8000);
  setUp(registry);
  EXPECT_EQ(RegKey(BrowserEmulation::kEmulationKey, false).dword("Callvane.exe"), std::nullopt);
  EXPECT_EQ(RegKey(BrowserEmulation::kEmulationKey32, false).dword("Callvane.exe"), 8000u);
}

TEST_F(RegistryTest, ZeroEntriesCountAsAbsentAndAreOverwritten) {
  // The zeros must be written out: after SetUp the values are missing, which is the other case
  // that leads to a write.
  RegKey(BrowserEmulation::kEmulationKey, false).setDword("Callvane.exe", 0);
  RegKey(BrowserEmulation::kEmulationKey32, false).setDword("Callvane.exe", 0);
  const std::uint32_t major = setUp(registry);
  EXPECT_EQ(RegKey(BrowserEmulation::kEmulationKey, false).dword("Callvane.exe"),
            BrowserEmulation::EmulationData(major));
}

TEST_F(RegistryTest, ReadsGiveTheTypeTheyAskForAndMissingKeysAreNeverMade) {
  {
    // The inner block closes the writing handle before the adapter opens the key for itself.
    RegKey key(kTestVersionKey, true);
    key.setText("Text", "11.0.90");
    key.setDword("Number", 11999);
  }
  EXPECT_EQ(registry.readString(kTestVersionKey, "Text"), "11.0.90");
  EXPECT_EQ(registry.readDword(kTestVersionKey, "Number"), 11999u);
  // Asking for the wrong type gives nothing rather than a conversion: 11999 is not returned as
  // text, nor "11.0.90" as a number.
  EXPECT_EQ(registry.readString(kTestVersionKey, "Number"), std::nullopt);
  EXPECT_EQ(registry.readDword(kTestVersionKey, "Text"), std::nullopt);
  EXPECT_EQ(registry.readString(kTestVersionKey, "Missing"), std::nullopt);
  // Needs the same 64-bit view the key was made in. It removes the last key of the path, not the
  // parents made along with it.
  RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kTestVersionKey, KEY_WOW64_64KEY, 0);

  const std::string missing = "SOFTWARE\\Callvane Tests\\Missing";
  // Two things are checked: the write reports failure, and the open that follows, which creates
  // nothing, finds no key. A write built on RegCreateKeyEx would fail both.
  EXPECT_FALSE(registry.writeDword(missing, "Callvane.exe", 9000));
  EXPECT_EQ(RegKey(missing.c_str(), false).key, nullptr);
}

// ---- DPAPI

TEST(DpapiDataProtector, OpensItsOwnBlobsAndNothingElse) {
  DpapiDataProtector protector;
  // The last two bytes are one UTF-8 letter, so the round trip also covers bytes above 0x7F.
  const std::string secret = "p@ss word;\xC3\xA4";
  const auto blob = protector.protect(secret);
  ASSERT_TRUE(blob.has_value());
  EXPECT_EQ(blob->find(secret), std::string::npos);
  EXPECT_EQ(protector.unprotect(*blob), secret);
  // Two protections of one secret differ, and both open.
  const auto again = protector.protect(secret);
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(*again, *blob);
  EXPECT_EQ(protector.unprotect(*again), secret);

  std::string changed = *blob;
  // Flips a single bit near the end. DPAPI checks the integrity of its blobs, so the result must
  // be nullopt and not a slightly wrong secret.
  changed[changed.size() - 5] ^= 0x40;
  EXPECT_EQ(protector.unprotect(changed), std::nullopt);
  EXPECT_EQ(protector.unprotect(""), std::nullopt);
  EXPECT_EQ(protector.unprotect("not a blob at all"), std::nullopt);
}

// ---- MSXML 3

class MsXmlTest : public ::testing::Test {
 protected:
  // The parser member is built before this runs and destroyed after TearDown, so it exists outside
  // the COM lifetime. The documents are locals of the test bodies and are gone before
  // CoUninitialize.
  void SetUp() override { com_ = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  void TearDown() override {
    // S_FALSE, given when the thread had already entered COM, is a success too and must be
    // balanced; a failed call must not be.
    if (SUCCEEDED(com_)) CoUninitialize();
  }
  HRESULT com_ = E_FAIL;
  MsXmlParser parser;
};

TEST_F(MsXmlTest, FindsTheFirstElementOfALocalNameAnywhere) {
  auto doc = parser.createDocument();
  // The default namespace is the point of this text: a plain XPath name such as //Key matches no
  // element in it, so the lookup has to go by local name. The text also has two call elements, of
  // which the first in document order counts, and an fname split by a child element, whose parts
  // are joined to "JOHN Q".
  ASSERT_TRUE(doc->loadXml(
      "<?xml version=\"1.0\"?><QRZDatabase xmlns=\"http://xmldata.qrz.com\"><Session><Key>abc</Key></Session>"
      "<Callsign><call>ZZ9ZZZ</call><fname>JOHN "
      "<i>Q</i></fname></Callsign><call>second</call></QRZDatabase>"))
      << doc->parseError();
  EXPECT_EQ(doc->selectText("Key"), "abc");
  EXPECT_EQ(doc->selectText("call"), "ZZ9ZZZ");
  EXPECT_EQ(doc->selectText("fname"), "JOHN Q");
  EXPECT_EQ(doc->selectText("Error"), std::nullopt);
  // A name is a name, never a query of its own.
  EXPECT_EQ(doc->selectText("call'] | //*[local-name()='Key"), std::nullopt);
}

TEST_F(MsXmlTest, ReadsTheEncodingTheDocumentDeclares) {
  auto doc = parser.createDocument();
  // Byte DC is U with two dots in ISO-8859-1 and must come out as UTF-8, C3 9C. The second load
  // has no declaration, so its bytes are read as UTF-8; it uses the same document and replaces the
  // first content.
  ASSERT_TRUE(doc->loadXml("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><a><addr2>Z\xDCRICH</addr2></a>"))
      << doc->parseError();
  EXPECT_EQ(doc->selectText("addr2"), "Z\xC3\x9CRICH");
  ASSERT_TRUE(doc->loadXml("<a><addr2>Z\xC3\x9CRICH</addr2></a>")) << doc->parseError();
  EXPECT_EQ(doc->selectText("addr2"), "Z\xC3\x9CRICH");
}

TEST_F(MsXmlTest, DescribesAParseErrorAndSelectsNothing) {
  auto doc = parser.createDocument();
  // The end tag does not match the open b element. Although b was seen before the error, nothing
  // of the half-read text may be selected afterwards.
  EXPECT_FALSE(doc->loadXml("<a><b>unclosed</a>"));
  EXPECT_FALSE(doc->parseError().empty());
  EXPECT_EQ(doc->selectText("b"), std::nullopt);
}

// The same bound as every XML adapter, refused before MSXML reads the text; markup inside
// comments, CDATA and quoted values is not nesting.
TEST_F(MsXmlTest, RefusesNestingPastTheBound) {
  const int bound = XmlParser::kMaxDepth;
  // Wraps the inside text in depth elements, so an element directly in it sits at depth + 1. With
  // a bound of 256, 255 wrappers put Key at level 256, which is accepted, and 256 wrappers put it
  // at 257, which is refused. The attribute holds a quoted > that must not be taken for the end of
  // the tag.
  auto nested = [](int depth, const std::string& inside) {
    std::string xml;
    for (int i = 0; i < depth; ++i) xml += "<e" + std::to_string(i) + " a=\"x>y\">";
    xml += inside;
    for (int i = depth - 1; i >= 0; --i) xml += "</e" + std::to_string(i) + ">";
    return xml;
  };
  // Counting the tags inside the comment, CDATA section or processing instruction would pass the
  // bound. The two s elements are real but closed again at once, so next to Key they reach the
  // bound and do not exceed it.
  const std::string hidden = "<!-- <c><c><c> --><![CDATA[<d><d>]]><?pi <p> ?><s/><s></s>";
  struct Case {
    int depth;
    std::string inside;
    bool accepted;
  };
  // The empty element Key counts as a level like any other, and the 60000 case checks that extreme
  // depth ends in an ordinary refusal.
  for (const Case& c : {Case{bound, "<Key>k</Key>", false}, Case{bound - 1, "<Key>k</Key>", true},
                        Case{bound - 1, hidden + "<Key>k</Key>", true}, Case{bound, "<Key/>", false},
                        Case{60000, "<Key>k</Key>", false}}) {
    auto doc = parser.createDocument();
    ASSERT_EQ(doc->loadXml(nested(c.depth, c.inside)), c.accepted) << c.depth << " " << doc->parseError();
    if (c.accepted) {
      EXPECT_EQ(doc->selectText("Key"), "k");
    } else {
      EXPECT_NE(doc->parseError().find("nested deeper than 256"), std::string::npos) << doc->parseError();
      EXPECT_EQ(doc->selectText("Key"), std::nullopt);
    }
  }
}

TEST_F(MsXmlTest, OutsideEntitiesAreNotRead) {
  TempDir dir;
  const auto secret_file = dir / "secret.txt";
  { std::ofstream(secret_file) << "SECRET"; }
  auto doc = parser.createDocument();
  // generic_string gives forward slashes, as a file URL needs.
  const std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x SYSTEM \"file:///" +
                          secret_file.generic_string() + "\">]><a><b>&x;</b></a>";
  // Refusing the document and loading it with the entity left out are both accepted; the test
  // fails if the file's content shows up in the text.
  if (doc->loadXml(xml)) {
    EXPECT_EQ(doc->selectText("b").value_or("").find("SECRET"), std::string::npos);
  }
}

// ---- window messages and the message loop

TEST(Win32WindowSystem, MessagesReachTheReplacedProcedureAndTheUnhookPutsTheOldOneBack) {
  Win32EventLoop loop;
  Win32WindowSystem windows;
  // Registering one name twice must give one number, since separate programs find their common
  // message that way.
  const std::uint32_t msg = windows.registerWindowMessage("Callvane Test Message");
  ASSERT_GE(msg, kFirstRegisteredMessage);
  EXPECT_EQ(windows.registerWindowMessage("Callvane Test Message"), msg);

  std::string seen;
  const WindowHandle hwnd = windows.createWindow(
      "Callvane Test Window", [&](WindowHandle, std::uint32_t m, std::uintptr_t w, std::intptr_t) {
        // Windows sends a window many messages of its own, so just the registered one is recorded.
        if (m == msg) seen += "base" + std::to_string(w) + " ";
        return std::intptr_t{7};
      });
  ASSERT_NE(hwnd, 0u);
  EXPECT_EQ(windows.findWindow("Callvane Test Window"), hwnd);
  EXPECT_EQ(windows.findWindow("Callvane Test"), 0u);  // the whole title

  // Declared before the hook is set because the hook captures it by reference. It is empty until
  // setWindowProc returns, so no message may be dispatched to the hook before the assignment is
  // done.
  WindowProc previous;
  previous =
      windows.setWindowProc(hwnd, [&](WindowHandle h, std::uint32_t m, std::uintptr_t w, std::intptr_t l) {
        if (m == msg && w == 1) {
          seen += "hook1 ";
          return std::intptr_t{0};
        }
        return previous(h, m, w, l);  // CallWindowProc with the procedure it replaced
      });
  ASSERT_TRUE(previous);

  // A sent message is handled before the call returns, while posted ones wait for doEvents. The
  // record is therefore "base2" from this call, then "hook1" and "base2" from the queue in posting
  // order.
  EXPECT_EQ(windows.sendMessage(hwnd, msg, 2, 0), 7);  // passed on, its result returned unchanged
  ASSERT_TRUE(windows.postMessage(hwnd, msg, 1, 0));
  ASSERT_TRUE(windows.postMessage(hwnd, msg, 2, 0));
  loop.doEvents();
  EXPECT_EQ(seen, "base2 hook1 base2 ");

  // Putting the old procedure back is the unhook: wparam 1, which the hook swallowed before, now
  // reaches the base as "base1".
  windows.setWindowProc(hwnd, previous);
  seen.clear();
  windows.postMessage(hwnd, msg, 1, 0);
  loop.doEvents();
  EXPECT_EQ(seen, "base1 ");

  windows.destroyWindow(hwnd);
  EXPECT_EQ(windows.findWindow("Callvane Test Window"), 0u);
  EXPECT_FALSE(windows.postMessage(hwnd, msg, 1, 0));
}

// A window of a program without windows stays minimized: a show ends minimized, once, whether
// the procedure is hooked or not, and a restore or maximize from outside never arrives.
TEST(Win32WindowSystem, AFacelessWindowIsShownMinimizedAndCannotBeRestored) {
  Win32EventLoop loop;
  Win32WindowSystem windows(Win32WindowSystem::Faces::Faceless);
  std::string seen;
  // Writes a show as "base:show1" and a system command as its number, so the order of both can be
  // compared as one text.
  auto record = [&](const char* who, std::uint32_t m, std::uintptr_t w) {
    if (m == WM_SHOWWINDOW) seen += std::string(who) + ":show" + std::to_string(w) + " ";
    if (m == WM_SYSCOMMAND) seen += std::string(who) + ":" + std::to_string(w) + " ";
  };
  const WindowHandle hwnd = windows.createWindow(
      "Callvane Faceless Window", [&](WindowHandle, std::uint32_t m, std::uintptr_t w, std::intptr_t) {
        record("base", m, w);
        return std::intptr_t{0};
      });
  ASSERT_NE(hwnd, 0u);
  const std::string min = std::to_string(SC_MINIMIZE);

  // A show, wparam 1, is followed by one minimize command; a hide, wparam 0, brings none.
  windows.sendMessage(hwnd, WM_SHOWWINDOW, 1, 0);
  windows.sendMessage(hwnd, WM_SHOWWINDOW, 0, 0);
  EXPECT_EQ(seen, "base:show1 base:" + min + " base:show0 ");

  // A hook that handles the show and passes the rest on: the minimize still comes once.
  WindowProc previous =
      windows.setWindowProc(hwnd, [&](WindowHandle h, std::uint32_t m, std::uintptr_t w, std::intptr_t l) {
        record("hook", m, w);
        // The base never hears of the show here, so the minimize that follows cannot depend on the
        // base procedure having received it.
        return m == WM_SHOWWINDOW ? std::intptr_t{0} : previous(h, m, w, l);
      });
  seen.clear();
  windows.sendMessage(hwnd, WM_SHOWWINDOW, 1, 0);
  // Posted with the plain system call, as another program would do it. Of the three commands the
  // minimize alone gets through, so the expected text has two minimize pairs: one from the show
  // and one from this loop.
  for (const std::uintptr_t command : {SC_RESTORE, SC_MAXIMIZE, SC_MINIMIZE})
    PostMessageW(reinterpret_cast<HWND>(hwnd), WM_SYSCOMMAND, command, 0);
  loop.doEvents();
  EXPECT_EQ(seen, "hook:show1 hook:" + min + " base:" + min + " hook:" + min + " base:" + min + " ");

  windows.setWindowProc(hwnd, previous);
  windows.destroyWindow(hwnd);
}

TEST(Win32EventLoop, PostedWorkFromAnyThreadAndTimersRunOnTheLoopsThread) {
  Win32EventLoop loop;
  const DWORD ui = GetCurrentThreadId();
  std::atomic<DWORD> ran_on{0};
  // The thread is joined before the loop runs, so the work has to wait in the queue until run
  // picks it up on this thread.
  std::thread([&] { loop.post([&] { ran_on = GetCurrentThreadId(); }); }).join();
  int ticks = 0;
  // The count must still be 3 after run returns, which also shows that no tick is delivered after
  // quit.
  const auto timer = loop.startTimer(20ms, [&] {
    if (++ticks == 3) loop.quit();
  });
  loop.run();
  loop.stopTimer(timer);
  EXPECT_EQ(ran_on.load(), ui);
  EXPECT_EQ(ticks, 3);
  EXPECT_TRUE(loop.quitting());
}

TEST(Win32InstanceLock, OneHolderPerSessionWhateverTheFolder) {
  TempDir dir;
  // All three are in one process, so the lock has to tell its holder by object and not by process.
  // first keeps it until the end of the test.
  Win32InstanceLock first, second, other;
  ASSERT_TRUE(first.acquire(dir.path().string()));
  EXPECT_TRUE(first.acquire(dir.path().string()));  // the holder asking again
  EXPECT_FALSE(second.acquire(dir.path().string()));
  // Another folder, which need not exist, makes no difference.
  EXPECT_FALSE(other.acquire((dir / "elsewhere").string()));
}

// ---- memory-mapped files

// Output files are written through Win32OutputFolders (tests in Win32OutputFoldersTest).
TEST(Win32MappedFile, ViewsReadBackAtEveryOffsetAndRangesOutsideTheFileGiveNothing) {
  TempDir dir;
  Win32MappedFile files;
  const std::string path = (dir / "data.bin").string();
  // The odd 123 bytes make the last view end short of an alignment boundary.
  constexpr std::uint64_t kSize = 3 * MappedFile::kViewAlignment + 123;
  {
    std::string bytes(kSize, '\0');
    // i * 7 alone repeats every 256 bytes, so a view starting a multiple of 256 off could look
    // right; i / 251 breaks that repetition. Byte 251 is 1757 + 1 = 1758, stored as 222.
    for (std::uint64_t i = 0; i < kSize; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    std::ofstream(path, std::ios::binary) << bytes;
  }
  auto in = files.openReadOnly(path);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->size(), kSize);
  // The first byte, the last one before a boundary, one shortly after a boundary and the last of
  // the file. Windows maps views at aligned offsets, so the others need a view that starts earlier
  // and a pointer moved forward.
  for (std::uint64_t offset :
       {std::uint64_t{0}, MappedFile::kViewAlignment - 1, 2 * MappedFile::kViewAlignment + 5, kSize - 1}) {
    auto view = in->map(offset, 1);
    ASSERT_TRUE(view.has_value()) << offset;
    EXPECT_EQ((*view)[0], static_cast<std::uint8_t>(offset * 7 + offset / 251)) << offset;
  }
  // A range must end at or before the file size: one byte at kSize and two at kSize - 1 both end
  // one past it. An empty range at kSize ends exactly there and is valid.
  EXPECT_EQ(in->map(kSize, 1), std::nullopt);
  EXPECT_EQ(in->map(kSize - 1, 2), std::nullopt);
  EXPECT_TRUE(in->map(kSize, 0).has_value());
  EXPECT_FALSE(in->faulted());
}

TEST(Win32MappedFile, FoldersAndMissingFilesAreNotOpened) {
  TempDir dir;
  Win32MappedFile files;
  // The folder really exists, so the null result comes from its being a folder and not from a
  // missing path.
  std::filesystem::create_directories(dir / "Temp");
  EXPECT_EQ(files.openReadOnly((dir / "Temp").string()), nullptr);
  EXPECT_EQ(files.openReadOnly((dir / "missing").string()), nullptr);
}

// ---- WinINet, against the stub service when the test script started one

TEST(WinInetTransfer, FetchesTextAndReportsFailuresWithoutEndingTheProgram) {
  Win32EventLoop loop;
  WinInetTransfer inet(loop);
  EXPECT_EQ(inet.fetchText("file:///C:/windows/win.ini").error, "Unsupported protocol");
  // Nothing is expected to listen on port 1 of the loopback address, so this is a failed
  // connection that needs no network.
  const FetchResult refused = inet.fetchText("http://127.0.0.1:1/");
  EXPECT_FALSE(refused.ok());
  EXPECT_TRUE(refused.body.empty());

  const auto base = StubBase();
  // Skipping here and not at the top lets the checks that need no stub run everywhere.
  if (!base) GTEST_SKIP() << kNoStub;
  const FetchResult stats = inet.fetchText(*base + "/stub/stats");
  EXPECT_TRUE(stats.ok()) << stats.error;
  EXPECT_EQ(stats.status, 200);
  EXPECT_NE(stats.body.find("logins="), std::string::npos) << stats.body;
  const FetchResult missing = inet.fetchText(*base + "/no/such/page");
  EXPECT_TRUE(missing.ok());  // an HTTP error status is not a transfer failure
  EXPECT_EQ(missing.status, 404);
}

TEST(WinInetTransfer, BackgroundRequestRaisesItsStatesOnTheLoopAndReadsInChunks) {
  const auto base = StubBase();
  if (!base) GTEST_SKIP() << kNoStub;
  Win32EventLoop loop;
  WinInetTransfer inet(loop);
  std::vector<InternetTransfer::State> states;
  // Set before execute so that the first state, icConnecting, is not missed. Completion and error
  // both end the loop, otherwise a failed request would keep it running until the guard.
  inet.onStateChanged = [&](InternetTransfer::State s) {
    states.push_back(s);
    if (s == InternetTransfer::icResponseCompleted || s == InternetTransfer::icError) loop.quit();
  };
  inet.execute(*base + "/stub/stats", "GET", "", "Range: bytes=0-\r\n");
  // execute returns at once and the loop has not run yet, so the request must still count as
  // running.
  EXPECT_TRUE(inet.stillExecuting());
  // Ends a request that never finishes; the last state is then not icResponseCompleted and the
  // test fails instead of hanging.
  const auto guard = loop.startTimer(20s, [&] { loop.quit(); });
  loop.run();
  loop.stopTimer(guard);
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.front(), InternetTransfer::icConnecting);
  EXPECT_EQ(states.back(), InternetTransfer::icResponseCompleted) << inet.responseInfo();
  EXPECT_FALSE(inet.stillExecuting());
  EXPECT_FALSE(inet.getHeader().empty());
  EXPECT_FALSE(inet.getHeader("Content-Length").empty()) << inet.getHeader();
  std::string body;
  // Asks for 4 bytes at a time until an empty chunk marks the end. "logins=" has 7 characters, so
  // finding it needs chunks joined in order with nothing lost.
  for (std::string chunk; !(chunk = inet.getChunk(4)).empty();) body += chunk;
  EXPECT_NE(body.find("logins="), std::string::npos) << body;
}

TEST(WinInetTransfer, ACancelledRequestRaisesNothingMore) {
  Win32EventLoop loop;
  WinInetTransfer inet(loop);
  int events = 0;
  inet.onStateChanged = [&](InternetTransfer::State) { ++events; };
  inet.execute("http://127.0.0.1:1/", "GET", "", "");
  // Cancels before the loop has run, so even icConnecting must not be raised: neither execute nor
  // cancel may call the handler directly.
  inet.cancel();
  // Gives the refused connection time to fail in the background; doEvents then delivers anything
  // it may have queued.
  loop.sleep(200ms);
  loop.doEvents();
  EXPECT_EQ(events, 0);
  EXPECT_FALSE(inet.stillExecuting());
}

}  // namespace
}  // namespace callvane::test
