// Updates on Windows between real processes: Callvane.exe --update against the stub service
// serving a release of this build (the Windows archive, signed by scripts/sign-release.sh in
// scripts/test-wine.sh) downloads, verifies, unpacks, starts the installer, which replaces the
// program's files once Callvane has ended and starts it again; a tampered file is refused and
// nothing is started.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/IniFile.h"
#include "app/Settings.h"
#include "support/TempDir.h"
#include "win32/Win32Process.h"
#include "win32/WineStub.h"

// After the program's headers: the system's message macros share their names.
#include <windows.h>

namespace callvane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A child window of that class (and text, when given), or null.
HWND ChildOf(HWND parent, const std::wstring& window_class, const std::wstring& text = {}) {
  struct Search {
    const std::wstring* window_class;
    const std::wstring* text;
    HWND found = nullptr;
  } search{&window_class, &text};
  EnumChildWindows(
      parent,
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        wchar_t name[64] = {}, shown[256] = {};
        GetClassNameW(hwnd, name, 64);
        GetWindowTextW(hwnd, shown, 256);
        if (_wcsicmp(name, s->window_class->c_str()) == 0 && (s->text->empty() || *s->text == shown))
          s->found = hwnd;
        return s->found == nullptr;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::optional<std::string> Env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] == '\0') return std::nullopt;
  return std::string(value);
}

bool WindowShown(const char* title) {
  return FindWindowA(nullptr, title) != nullptr;
}

class Win32UpdateProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto port = Env("CALLVANE_STUB_PORT");
    key = Env("CALLVANE_UPDATE_KEY").value_or("");
    files = Env("CALLVANE_RELEASE_FILES").value_or("");
    if (!port || key.empty() || files.empty())
      GTEST_SKIP() << "no stub service with a signed release (CALLVANE_STUB_PORT, CALLVANE_UPDATE_KEY, "
                      "CALLVANE_RELEASE_FILES unset): run scripts/test-wine.sh";
    ASSERT_FALSE(WindowShown("InternetCallsignLookup")) << "another Callvane is running";
    // The program folder as a user unpacks it: the program beside its settings.
    fs::create_directories(home);
    fs::create_directories(work);
    fs::copy_file(kCallvane, home / "Callvane.exe");
    WriteFile(home / "README.md", "version 1.1.53\n");
    base = "http://127.0.0.1:" + *port;
    const auto ini = Settings(home).iniPath();
    WriteIniFile(ini, "Config", "UpdateBase", base);
    WriteIniFile(ini, "Config", "UpdatePublisherKey", key);
    WriteIniFile(ini, "Settings", "Debug", "True");
  }

  void TearDown() override {
    // A Callvane the installer started is no child of ours: closed through its window, or
    // ended when it does not close (a box left open), so that no later test meets it.
    const bool closed = WaitFor(
        [] {
          if (HWND w = FindWindowA(nullptr, "InternetCallsignLookup")) PostMessageW(w, WM_CLOSE, 0, 0);
          return !WindowShown("InternetCallsignLookup") && !WindowShown("CallvaneUpdater");
        },
        30s);
    for (const char* title : {"InternetCallsignLookup", "CallvaneUpdater"}) {
      DWORD pid = 0;
      if (HWND w = FindWindowA(nullptr, title)) GetWindowThreadProcessId(w, &pid);
      if (HANDLE process = pid != 0 ? OpenProcess(PROCESS_TERMINATE, FALSE, pid) : nullptr) {
        TerminateProcess(process, 1);
        CloseHandle(process);
      }
    }
    EXPECT_TRUE(closed) << "a Callvane or installer window stayed: "
                        << ReadFile(home / "CallvaneDebugLog.txt");
  }

  // The user's consent: Callvane.exe --update, run from its folder. Its exit status.
  int Consent() {
    Win32Process update(home / "Callvane.exe", {"--home", home.string(), "--headless", "--update"}, work);
    const int status = update.wait(120s);
    told = update.err();
    return status;
  }

  std::string base;
  TempDir dir;
  fs::path home = dir / "Callvane";
  fs::path work = dir / "work";
  std::string key;
  fs::path files;
  std::string told;
};

TEST_F(Win32UpdateProcessTest, ConsentDownloadsVerifiesInstallsAndStartsTheNewVersion) {
  ASSERT_EQ(Consent(), 0) << told;
  EXPECT_NE(told.find("Verified: CallvaneUpdater.exe"), std::string::npos) << told;
  EXPECT_NE(told.find("Verified: Callvane.zip"), std::string::npos) << told;
  EXPECT_NE(told.find("Started: CallvaneUpdater.exe"), std::string::npos) << told;
  // The installer put the release's files in place once this Callvane had ended...
  ASSERT_TRUE(WaitFor([&] { return ReadFile(home / "Release.txt") == "9.9.9\n"; }, 90s)) << told;
  EXPECT_NE(ReadFile(home / "README.md"), "version 1.1.53\n");
  EXPECT_NE(ReadFile(home / "Callvane.exe"), ReadFile(kCallvane));  // the release's is stripped
  EXPECT_TRUE(fs::exists(home / "callvane-lookup.exe"));
  // ...and started it again, which finished the update.
  ASSERT_TRUE(WaitFor([] { return WindowShown("InternetCallsignLookup"); }, 30s));
  // Its settings are read only after it finished (removing Temp): a reader holding
  // Callvane.ini open could make the program's own replacement of it fail.
  EXPECT_TRUE(WaitFor([&] { return !fs::exists(home / "Temp"); }, 60s));
  EXPECT_EQ(Settings(home).ReadIniValue("Updating", ""), "False");
  EXPECT_FALSE(fs::exists(home / "Update.journal"));
}

// With windows: a lookup finds the newer version and the download window asks; its OK
// downloads, verifies, unpacks and hands over to the installer, and the program closes.
TEST_F(Win32UpdateProcessTest, TheDownloadWindowAsksAndItsOkInstallsTheUpdate) {
  Win32Process configure(home / "Callvane.exe",
                         {"--home", home.string(), "--configure", "--type", "XML", "--user", kUser}, work,
                         std::string(kPassword) + "\r\n");
  ASSERT_EQ(configure.wait(), 0) << configure.err();
  const auto ini = Settings(home).iniPath();
  WriteIniFile(ini, "Config", "XMLLoginBase", base);
  WriteIniFile(ini, "Config", "XMLBase", base);
  Win32Process callvane(home / "Callvane.exe", {"--home", home.string()}, work);
  ASSERT_TRUE(WaitFor([] { return WindowShown("InternetCallsignLookup"); })) << callvane.err();
  Win32Process lookup(kLookup, {"ZZ9ZZZ", "--timeout", "20", "--dir", work.string()}, work);
  EXPECT_EQ(lookup.wait(40s), 0) << lookup.err();

  HWND window = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    return (window = FindWindowA(nullptr, "Callvane Update Available")) != nullptr;
  })) << callvane.err();
  EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(window) != FALSE; }));
  EXPECT_NE(ChildOf(window, L"Static", L"UPDATE AVAILABLE!\r\nClick OK to Download and install Updates"),
            nullptr);
  EXPECT_NE(ChildOf(window, L"Button", L"Cancel"), nullptr);
  const HWND progress = ChildOf(window, L"msctls_progress32");
  ASSERT_NE(progress, nullptr);
  EXPECT_FALSE(IsWindowVisible(progress));
  const HWND ok = ChildOf(window, L"Button", L"OK");
  ASSERT_NE(ok, nullptr);
  PostMessageW(ok, BM_CLICK, 0, 0);

  // The program hands over and closes; the installer puts the new version in and starts it.
  EXPECT_EQ(callvane.wait(120s), 0) << callvane.err();
  ASSERT_TRUE(WaitFor([&] { return ReadFile(home / "Release.txt") == "9.9.9\n"; }, 90s));
  ASSERT_TRUE(WaitFor([] { return WindowShown("InternetCallsignLookup"); }, 30s));
  EXPECT_TRUE(WaitFor([&] { return !fs::exists(home / "Temp"); }, 60s));
  EXPECT_EQ(Settings(home).ReadIniValue("Updating", ""), "False") << ReadFile(home / "CallvaneDebugLog.txt");
  const std::string log = ReadFile(home / "CallvaneDebugLog.txt");
  EXPECT_EQ(log.find("frmDownload refused"), std::string::npos) << log;
}

// Restores a served file when the test is done with it.
struct Tampered {
  explicit Tampered(fs::path f) : file(std::move(f)), original(ReadFile(file)) {
    std::string changed = original;
    changed[changed.size() / 2] ^= 0x01;
    WriteFile(file, changed);
  }
  ~Tampered() { WriteFile(file, original); }
  fs::path file;
  std::string original;
};

TEST_F(Win32UpdateProcessTest, ATamperedFileIsRefusedAndNothingIsStarted) {
  for (const char* name : {"Callvane.zip", "CallvaneUpdater.exe"}) {
    SCOPED_TRACE(name);
    Tampered tampered(files / name);
    EXPECT_EQ(Consent(), 69) << told;
    EXPECT_NE(told.find(std::string("The update could not be verified: ") + name), std::string::npos) << told;
    EXPECT_EQ(told.find("Started:"), std::string::npos) << told;
    // Nothing unpacked, nothing installed, no installer or new copy running.
    EXPECT_FALSE(fs::exists(home / "Temp"));
    EXPECT_FALSE(fs::exists(home / name));
    EXPECT_FALSE(fs::exists(home / "Release.txt"));
    EXPECT_EQ(ReadFile(home / "README.md"), "version 1.1.53\n");
    EXPECT_FALSE(WindowShown("CallvaneUpdater"));
    EXPECT_FALSE(WindowShown("InternetCallsignLookup"));
  }
}

}  // namespace
}  // namespace callvane::test
