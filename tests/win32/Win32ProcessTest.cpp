// Callvane.exe and callvane-lookup.exe as real processes under Wine (or Windows): the Logger32
// link over real window messages, the XML lookup against the stub service on 127.0.0.1, the
// second copy's message box and the password stored with the user's data protection.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>

#include "app/IniFile.h"
#include "app/Settings.h"
#include "app/StoredSecret.h"
#include "app/Version.h"
#include "platform/win32/DpapiDataProtector.h"
#include "support/TempDir.h"
#include "win32/Win32Process.h"
#include "win32/Win32WindowProbe.h"
#include "win32/WineStub.h"

// After the program's headers: the system's message macros share their names.
#include <windows.h>

#include <dpapi.h>

namespace callvane::test {
namespace {

using namespace std::chrono_literals;

// A visible child window of that text.
bool ChildTextShown(HWND parent, const std::wstring& text) {
  struct Search {
    const std::wstring* text;
    bool found = false;
  } search{&text};
  EnumChildWindows(
      parent,
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        wchar_t shown[256] = {};
        GetWindowTextW(hwnd, shown, 256);
        if (*s->text == shown && IsWindowVisible(hwnd)) s->found = true;
        return !s->found;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

class Win32ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto stub = StubBase();
    if (!stub) GTEST_SKIP() << kNoStub;
    base = *stub;
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(work);
    ASSERT_EQ(FindWindowA(nullptr, "InternetCallsignLookup"), nullptr) << "another Callvane is running";
  }

  void TearDown() override {
    if (callvane && callvane->running()) {
      PostMessageW(FindWindowA(nullptr, "InternetCallsignLookup"), WM_CLOSE, 0, 0);
      if (callvane->wait(10s) < 0) callvane->kill();
    }
  }

  // The program folder as a user sets it up: --configure with the password typed in, then
  // the stub's address in section "Config".
  void Configure(const std::string& password = kPassword) {
    Win32Process configure(kCallvane,
                           {"--home", home.string(), "--configure", "--type", "XML", "--user", kUser}, work,
                           password + "\r\n");
    ASSERT_EQ(configure.wait(), 0) << configure.err();
    const auto ini = Settings(home).iniPath();
    WriteIniFile(ini, "Config", "XMLLoginBase", base);
    WriteIniFile(ini, "Config", "XMLBase", base);
    WriteIniFile(ini, "Settings", "Debug", "True");
  }

  // Callvane started in the work folder, where Lookup.dat goes; true once its window is there.
  bool StartCallvane() {
    callvane.emplace(kCallvane, std::vector<std::string>{"--home", home.string()}, work);
    return callvane->started() &&
           WaitFor([] { return FindWindowA(nullptr, "InternetCallsignLookup") != nullptr; });
  }

  // callvane-lookup's output and exit status.
  std::string Lookup(const std::string& call, int* status = nullptr) {
    Win32Process lookup(kLookup, {call, "--timeout", "20", "--dir", work.string()}, work);
    const int rc = lookup.wait(40s);
    if (status != nullptr) *status = rc;
    std::string out = lookup.out();
    // One line, in text mode: CR LF here.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }

  TempDir dir;
  std::filesystem::path home = dir / "Callvane";
  std::filesystem::path work = dir / "Logger32";
  std::string base;
  std::optional<Win32Process> callvane;
};

TEST_F(Win32ProcessTest, XmlLookupAnswersLogger32ThroughWindowMessages) {
  Configure();
  ASSERT_TRUE(StartCallvane()) << callvane->err();

  int status = -1;
  const std::string record =
      "ZZ9ZZZ|JOHN Q|DOE|1 MAIN ST|ANYTOWN|CT|06000|USA|E|ZZ0OLD|HARTFORD|FN31|41.700|-72.700|"
      "jq@example.invalid|http://example.invalid/zz9zzz|DIRECT||NA-001|Y|N|Y";
  EXPECT_EQ(Lookup("ZZ9ZZZ", &status), record);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(work / "Lookup.dat"), record + "\r\n");

  // The compact window is on the task bar, minimized; restored, it shows the call sign.
  const HWND window = FindWindowA(nullptr, "InternetCallsignLookup");
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_TRUE(IsIconic(window));
  SendMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_FALSE(IsIconic(window));
  EXPECT_TRUE(ChildTextShown(window, L"ZZ9ZZZ"));
  EXPECT_TRUE(ChildTextShown(window, L"Lookup Callsign :"));

  // Characters travel as ANSI codes and Lookup.dat is in Windows-1252.
  EXPECT_EQ(Lookup("ZZ0\xC3\x84\xC3\x96", &status), "ZZ0\xC3\x84\xC3\x96 not found in lookup database|");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(work / "Lookup.dat"), "ZZ0\xC4\xD6 not found in lookup database|\r\n");

  // Closing the window is the normal shutdown.
  PostMessageW(FindWindowA(nullptr, "InternetCallsignLookup"), WM_CLOSE, 0, 0);
  EXPECT_EQ(callvane->wait(10s), 0);

  // The log has the record's lines, each "date time - label = value" ended by CR LF (a value may
  // hold the reply's own line feeds), and never the password.
  const std::string log = ReadFile(home / "CallvaneDebugLog.txt");
  EXPECT_NE(log.find(" - LogRecordAppend "), std::string::npos) << log;
  ASSERT_EQ(log.substr(log.size() - 2), "\r\n");
  const std::regex entry(R"(\d\d/\d\d/\d{4} \d{1,2}:\d\d:\d\d [AP]M - [^\r\n]* = [^\r]*)");
  for (std::size_t at = 0, end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2)
    EXPECT_TRUE(std::regex_match(log.substr(at, end - at), entry)) << log.substr(at, end - at);
  EXPECT_EQ(log.find(kPassword), std::string::npos);
  EXPECT_EQ(ReadFile(home / "Callvane.ini").find(kPassword), std::string::npos);
}

// callvane-lookup.exe as on Linux: by default the record comes from the folder of the Callvane
// that answered (not the asker's); a Lookup.dat older than the request is never printed; one
// asker at a time, a waiting one giving up at its time-out.
TEST_F(Win32ProcessTest, LookupReadsTheAnsweringFolderRefusesOldRecordsAndAsksOneAtATime) {
  Configure();
  ASSERT_TRUE(StartCallvane()) << callvane->err();
  const std::string record = "ZZ0NONE not found in lookup database|";

  const auto elsewhere = dir / "Elsewhere";
  std::filesystem::create_directories(elsewhere);
  {
    Win32Process lookup(kLookup, {"ZZ0NONE", "--timeout", "20"}, elsewhere);
    EXPECT_EQ(lookup.wait(40s), 0) << lookup.err();
    EXPECT_EQ(lookup.out().substr(0, record.size()), record) << lookup.out();
  }
  EXPECT_FALSE(std::filesystem::exists(elsewhere / "Lookup.dat"));

  const auto stale = dir / "Stale";
  std::filesystem::create_directories(stale);
  { std::ofstream(stale / "Lookup.dat", std::ios::binary) << "OLD|RECORD\r\n"; }
  std::filesystem::last_write_time(stale / "Lookup.dat",
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  {
    Win32Process lookup(kLookup, {"ZZ0NONE", "--timeout", "20", "--dir", stale.string()}, work);
    EXPECT_EQ(lookup.wait(40s), 1);
    EXPECT_EQ(lookup.out(), "");
    EXPECT_NE(lookup.err().find("is older than this request"), std::string::npos) << lookup.err();
  }

  // Another asker holds the link.
  HANDLE busy = CreateMutexW(nullptr, TRUE, L"Local\\Callvane.LookupLink");
  ASSERT_NE(busy, nullptr);
  {
    Win32Process lookup(kLookup, {"ZZ0NONE", "--timeout", "2", "--dir", work.string()}, work);
    EXPECT_EQ(lookup.wait(40s), 3);
    EXPECT_NE(lookup.err().find("another callvane-lookup kept the link busy"), std::string::npos)
        << lookup.err();
  }
  ReleaseMutex(busy);
  CloseHandle(busy);
  int status = -1;
  EXPECT_EQ(Lookup("ZZ0NONE", &status), record);
  EXPECT_EQ(status, 0);
}

TEST_F(Win32ProcessTest, TheFirstStartWritesTheDefaultSettingsFileByteForByte) {
  ASSERT_TRUE(StartCallvane()) << callvane->err();
  PostMessageW(FindWindowA(nullptr, "InternetCallsignLookup"), WM_CLOSE, 0, 0);
  EXPECT_EQ(callvane->wait(10s), 0);
  EXPECT_EQ(ReadFile(home / "Callvane.ini"),
            Settings::DefaultContent() + "Version=" + ProgramVersion() + "\r\nDebug=False\r\n");
}

TEST_F(Win32ProcessTest, ThePasswordIsStoredWithTheUsersDataProtection) {
  Configure();
  const std::string stored = Settings(home).ReadIniValue("XMLPassword", "Not Set");
  const auto blob = Base64Decode(stored);
  ASSERT_TRUE(blob.has_value()) << stored;
  EXPECT_EQ(stored.find(kPassword), std::string::npos);
  // The platform's own protection opens it, with nothing of the program's.
  DATA_BLOB in{static_cast<DWORD>(blob->size()), reinterpret_cast<BYTE*>(const_cast<char*>(blob->data()))};
  DATA_BLOB out{};
  ASSERT_TRUE(CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.pbData), out.cbData), kPassword);
  LocalFree(out.pbData);
}

TEST_F(Win32ProcessTest, ASecondCopySaysAlreadyRunningAndEnds) {
  Configure();
  ASSERT_TRUE(StartCallvane()) << callvane->err();

  Win32Process second(kCallvane, {"--home", home.string()}, work);
  ASSERT_TRUE(second.started());
  HWND box = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (box = WindowOf(second.id(), L"Callvane")) != nullptr; }))
      << "no message box from the second copy; it ended with " << second.wait(0ms);
  wchar_t text[256] = {};
  GetDlgItemTextW(box, 0xFFFF, text, 256);  // the box's text control
  EXPECT_STREQ(text, L" Already Running!");
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(second.wait(10s), 1);
  EXPECT_TRUE(callvane->running());
  EXPECT_EQ(FindWindowA(nullptr, "InternetCallsignLookup") != nullptr, true);

  // Another program folder is no way round it: Logger32 would not know which copy to ask.
  Win32Process elsewhere(kCallvane, {"--headless", "--home", (dir / "Elsewhere").string()}, work);
  EXPECT_EQ(elsewhere.wait(20s), 1);
  EXPECT_NE(elsewhere.err().find(" Already Running!"), std::string::npos) << elsewhere.err();
}

}  // namespace
}  // namespace callvane::test
