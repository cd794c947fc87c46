// The windows of Callvane.exe as a user meets them (the setup panels, About, the extended
// window): the windowed program under Wine, driven from this process by window messages only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/AboutWindow.h"
#include "app/IniFile.h"
#include "app/MainWindowControls.h"
#include "app/Settings.h"
#include "app/StoredSecret.h"
#include "app/Version.h"
#include "extended/ExtendedControls.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32Controls.h"
#include "support/TempDir.h"
#include "win32/Win32Process.h"
#include "win32/Win32WindowProbe.h"
#include "win32/WineStub.h"

#include <dpapi.h>

namespace callvane::test {
namespace {

using namespace std::chrono_literals;

HWND Control(HWND window, MainControl c) {
  return GetDlgItem(window, kWin32ControlIdBase + static_cast<int>(c));
}

// What the user types into a box.
void Type(HWND box, const std::wstring& text) {
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, 5000,
                      &ignored);
}

// A click, queued: what it starts may wait for the user (a message box) before it returns.
void Click(HWND button) {
  PostMessageW(button, BM_CLICK, 0, 0);
}

std::string Unprotect(const std::string& stored) {
  const auto blob = Base64Decode(stored);
  if (!blob) return "(not Base64: " + stored + ")";
  DATA_BLOB in{static_cast<DWORD>(blob->size()), reinterpret_cast<BYTE*>(const_cast<char*>(blob->data()))};
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return "(not opened)";
  std::string plain(reinterpret_cast<char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return plain;
}

// Callvane.exe started windowed in that program folder; its main window once it is there.
class Win32WindowedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(FindWindowA(nullptr, "InternetCallsignLookup"), nullptr) << "another Callvane is running";
    std::filesystem::create_directories(home);
  }

  HWND Start() {
    callvane.emplace(kCallvane, std::vector<std::string>{"--home", home.string()}, dir.path());
    HWND main = nullptr;
    // Shown: loaded.
    WaitFor([&] { return IsWindowVisible(main = FindWindowA(nullptr, "InternetCallsignLookup")); });
    return main;
  }

  // A menu item chosen, as the system reports it to the window.
  static void Choose(HWND main, MainControl item) {
    PostMessageW(main, WM_COMMAND, MAKEWPARAM(kWin32ControlIdBase + static_cast<int>(item), 0), 0);
  }

  TempDir dir;
  std::filesystem::path home = dir / "Callvane";
  std::optional<Win32Process> callvane;
};

TEST_F(Win32WindowedTest, TheLookupTypeAndTheCredentialsAreSetThroughThePanels) {
  // No lookup type yet: Setup, Change Lookup Type; the panel at its place (15 twips a pixel).
  HWND main = Start();
  ASSERT_NE(main, nullptr) << callvane->err();
  ASSERT_NE(GetMenu(main), nullptr) << "the menu bar";
  Choose(main, MainControl::mnuChangeLookupType);
  const HWND xml = Control(main, MainControl::warnoptLookupTypeXML);
  ASSERT_TRUE(WaitFor([&] { return ShownInClientArea(xml); }));
  EXPECT_EQ(TextOf(xml).rfind(L"QRZ XML Data Service", 0), 0u);
  const RECT place = PlaceInParent(xml);
  EXPECT_EQ(place.left, 240 / 15);
  EXPECT_EQ(place.top, 1560 / 15);
  EXPECT_EQ(place.right - place.left, 6495 / 15);
  EXPECT_TRUE(ShownInClientArea(Control(main, MainControl::warnoptLookupTypeHTTP)));
  EXPECT_EQ(GetMenu(main), nullptr) << "the menus are hidden while a panel is up";
  // The choice is stored and the program ends: the type takes effect on the next start.
  Click(xml);
  Click(Control(main, MainControl::warnCommand1));
  EXPECT_EQ(callvane->wait(20s), 0) << callvane->err();
  EXPECT_EQ(Settings(home).ReadIniValue("LookupType", "Not Set"), "XML");

  // Setup, Set Username and Password; OK with an empty password is refused with a message box.
  main = Start();
  ASSERT_NE(main, nullptr) << callvane->err();
  Choose(main, MainControl::mnuSetPassword);
  const HWND user = Control(main, MainControl::txtpassUserName);
  const HWND password = Control(main, MainControl::passPassword);
  ASSERT_TRUE(WaitFor([&] { return ShownInClientArea(user) && ShownInClientArea(password); }));
  EXPECT_NE(GetWindowLongW(password, GWL_STYLE) & ES_PASSWORD, 0) << "the password is masked";
  Type(user, L"wintest");
  // Tab goes on from the user name to the password, as in a dialog box.
  PostMessageW(user, WM_KEYDOWN, VK_TAB, 0);
  EXPECT_TRUE(WaitFor([&] {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(GetWindowThreadProcessId(main, nullptr), &info) && info.hwndFocus == password;
  }));
  Click(Control(main, MainControl::passCommand1));
  HWND box = AwaitMessageBox(callvane->id(), L"Callvane");
  ASSERT_NE(box, nullptr) << "no message box for the empty password";
  EXPECT_EQ(MessageBoxText(box), L"Please enter both your QRZ.com Username and Password.");
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(box); }));
  EXPECT_EQ(Settings(home).ReadIniValue("XMLUserName", "Not Set"), "Not Set");
  EXPECT_TRUE(ShownInClientArea(password)) << "the panel stays for another try";

  // Both given: stored, and back to the compact face with its menus.
  Type(password, L"p@ss word;1");
  Click(Control(main, MainControl::passCommand1));
  const HWND compact_label = Control(main, MainControl::lbllabel1);
  ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(password) && IsWindowVisible(compact_label); }));
  EXPECT_TRUE(WaitFor([&] { return GetMenu(main) != nullptr; }));
  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(callvane->wait(20s), 0) << callvane->err();

  // The settings file: the user name, and the password under the user's data protection,
  // never in the clear.
  Settings settings(home);
  EXPECT_EQ(settings.ReadIniValue("XMLUserName", "Not Set"), "wintest");
  EXPECT_EQ(Unprotect(settings.ReadIniValue("XMLPassword", "Not Set")), "p@ss word;1");
  EXPECT_EQ(ReadFile(settings.iniPath()).find("p@ss word;1"), std::string::npos);
}

TEST_F(Win32WindowedTest, TheCompactWindowTakesBackItsSizeWhenTheUserResizesIt) {
  Win32Process configure(kCallvane,
                         {"--home", home.string(), "--configure", "--type", "XML", "--user", "wintest"},
                         dir.path(), "secret\r\n");
  ASSERT_EQ(configure.wait(), 0) << configure.err();
  const HWND main = Start();
  ASSERT_NE(main, nullptr) << callvane->err();
  SendMessageW(main, WM_SYSCOMMAND, SC_RESTORE, 0);
  ASSERT_FALSE(IsIconic(main));
  // The user drags it larger: it goes back to the compact face's 3660 by at most 1500 twips.
  SetWindowPos(main, nullptr, 0, 0, 600, 400, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT r{};
  EXPECT_TRUE(WaitFor([&] {
    GetWindowRect(main, &r);
    return r.right - r.left == 3660 / 15 && r.bottom - r.top <= 1500 / 15;
  })) << r.right - r.left
      << "x" << r.bottom - r.top;
  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(callvane->wait(20s), 0) << callvane->err();
}

// The face is laid out as the window is first shown and as it is restored, without the user
// resizing it: the browser's place inside the client area, the compact window at its width.
TEST_F(Win32WindowedTest, TheFaceIsLaidOutWhenFirstShownAndWhenRestored) {
  for (const char* type : {"HTTP", "XML"}) {
    SCOPED_TRACE(type);
    Win32Process configure(kCallvane,
                           {"--home", home.string(), "--configure", "--type", type, "--user", kUser},
                           dir.path(), "secret\r\n");
    ASSERT_EQ(configure.wait(), 0) << configure.err();
    const HWND main = Start();
    ASSERT_NE(main, nullptr) << callvane->err();
    if (std::string(type) == "HTTP") {
      const HWND place = Control(main, MainControl::WebBrowser1);
      RECT at{}, client{};
      EXPECT_TRUE(WaitFor([&] {
        at = PlaceInParent(place);
        GetClientRect(main, &client);
        return ShownInClientArea(place);
      })) << "the place ends at "
          << at.bottom << " in a client area " << client.bottom << " high";
    } else {
      ASSERT_TRUE(WaitFor([&] { return IsIconic(main) != FALSE; })) << "the compact window starts minimized";
      SendMessageW(main, WM_SYSCOMMAND, SC_RESTORE, 0);
      RECT r{};
      EXPECT_TRUE(WaitFor([&] {
        GetWindowRect(main, &r);
        return !IsIconic(main) && r.right - r.left == 3660 / 15;
      })) << r.right - r.left;
    }
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(callvane->wait(20s), 0) << callvane->err();
  }
}

TEST_F(Win32WindowedTest, AboutShowsTheVersionAndItsLinksAndClosesOnItsOwn) {
  const HWND main = Start();
  ASSERT_NE(main, nullptr) << callvane->err();
  Choose(main, MainControl::mnuAbout);
  HWND about = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    about = WindowOf(callvane->id(), L"Callvane for Logger32");
    return about != nullptr && IsWindowVisible(about);
  }));
  auto label = [&](AboutControl c) { return GetDlgItem(about, kWin32ControlIdBase + static_cast<int>(c)); };
  const std::wstring version = Utf8ToWide("Callvane for Logger32 ver. " + ProgramVersion());
  EXPECT_EQ(TextOf(label(AboutControl::Label1)).rfind(version + L"\rBy: ", 0), 0u)
      << WideToUtf8(TextOf(label(AboutControl::Label1)));
  EXPECT_EQ(TextOf(label(AboutControl::Label3)), L"Send Email");
  EXPECT_EQ(TextOf(label(AboutControl::Label5)), L"Click Here");
  EXPECT_TRUE(ShownInClientArea(label(AboutControl::Label5)));
  const RECT place = PlaceInParent(label(AboutControl::Label3));
  EXPECT_EQ(place.left, 600 / 15);
  EXPECT_EQ(place.top, 960 / 15);

  // Its close box hides it; the program goes on.
  PostMessageW(about, WM_CLOSE, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(about); }));
  EXPECT_TRUE(callvane->running());
  // Shown again, it is the same window.
  Choose(main, MainControl::mnuAbout);
  ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(about); }));
  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(callvane->wait(20s), 0) << callvane->err();
}

TEST_F(Win32WindowedTest, AnXmlLookupWithAlwaysShowExtendedOpensTheFilledWindowAndWritesItsPages) {
  const auto stub = StubBase();
  if (!stub) GTEST_SKIP() << kNoStub;
  const std::string base = *stub;
  Win32Process configure(kCallvane,
                         {"--home", home.string(), "--configure", "--type", "XML", "--user", kUser},
                         dir.path(), std::string(kPassword) + "\r\n");
  ASSERT_EQ(configure.wait(), 0) << configure.err();
  const auto ini = Settings(home).iniPath();
  WriteIniFile(ini, "Config", "XMLLoginBase", base);
  WriteIniFile(ini, "Config", "XMLBase", base);
  Settings(home).WriteIniValue("AlwaysShowExtended", "True");

  const HWND main = Start();
  ASSERT_NE(main, nullptr) << callvane->err();
  EXPECT_EQ(WindowOf(callvane->id(), L"Callvane Extended Information"), nullptr);
  Win32Process lookup(kLookup, {"ZZ9ZZZ", "--timeout", "20", "--dir", dir.path().string()}, dir.path());
  EXPECT_EQ(lookup.wait(40s), 0) << lookup.err();
  EXPECT_EQ(lookup.out().substr(0, 7), "ZZ9ZZZ|");

  HWND extended = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    extended = WindowOf(callvane->id(), L"Callvane Extended Information");
    return extended != nullptr && IsWindowVisible(extended);
  })) << callvane->err();
  auto control = [&](ExtendedControl c) {
    return GetDlgItem(extended, kWin32ControlIdBase + static_cast<int>(c));
  };
  EXPECT_TRUE(WaitFor([&] { return TextOf(control(ExtendedControl::lblCallsign)) == L"ZZ9ZZZ"; }));
  EXPECT_EQ(TextOf(control(ExtendedControl::txtEmail)), L"jq@example.invalid");
  EXPECT_EQ(TextOf(control(ExtendedControl::lblname13)), L"Email Add:");
  EXPECT_TRUE(ShownInClientArea(control(ExtendedControl::txtEmail)));
  const RECT place = PlaceInParent(control(ExtendedControl::txtEmail));
  EXPECT_EQ(place.left, 1200 / 15);
  EXPECT_EQ(place.top, 1920 / 15);
  EXPECT_NE(GetMenu(extended), nullptr) << "the menu bar";
  // The biography came through the window's own transfer with the fill.
  EXPECT_TRUE(WaitFor([&] {
    return ReadFile(home / "BioPage.html").find("John has been licensed since 1990") != std::string::npos;
  }));
  EXPECT_TRUE(std::filesystem::exists(home / "ClearPage.html"));

  // Map: the page by address, then by latitude and longitude from the frame's option.
  const HWND map = control(ExtendedControl::cmdPicture1);
  ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(map); }));
  EXPECT_EQ(TextOf(map), L"Map");
  Click(map);
  EXPECT_TRUE(WaitFor([&] {
    return TextOf(control(ExtendedControl::StatusBar)) == L"Map Display by Address";
  })) << WideToUtf8(TextOf(control(ExtendedControl::StatusBar)));
  EXPECT_TRUE(std::filesystem::exists(home / "MapbyAddressPage.html"));
  // The page goes to the system's WebBrowser control in the window's browser place.
  const HWND browser_place = control(ExtendedControl::WebBrowser1);
  ASSERT_NE(browser_place, nullptr);
  EXPECT_TRUE(WaitFor([&] {
    return FindWindowExW(browser_place, nullptr, L"CallvaneBrowser", nullptr) != nullptr;
  })) << callvane->err();
  const HWND by_latlon = control(ExtendedControl::OptFindMapBy0);
  EXPECT_TRUE(ShownInClientArea(by_latlon));
  Click(by_latlon);
  EXPECT_TRUE(WaitFor([&] { return ReadFile(home / "MapPage.html").find("41.7") != std::string::npos; }));
  EXPECT_EQ(SendMessageW(by_latlon, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageW(control(ExtendedControl::OptFindMapBy1), BM_GETCHECK, 0, 0), BST_UNCHECKED);

  // Its close box closes it alone; its place is kept in its own settings file.
  PostMessageW(extended, WM_CLOSE, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(extended); }));
  EXPECT_TRUE(callvane->running());
  EXPECT_NE(ReadFile(home / "CallvaneExtended.ini").find("Left="), std::string::npos);
  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(callvane->wait(20s), 0) << callvane->err();
}

// The system's WebBrowser control stands in the browser face's place, made as that face is
// shown; the compact face never makes it.
TEST_F(Win32WindowedTest, TheBrowserFaceHostsTheWebBrowserControlAndTheCompactFaceNever) {
  const auto browser_in = [](HWND place) {
    return FindWindowExW(place, nullptr, L"CallvaneBrowser", nullptr);
  };
  for (const char* type : {"XML", "HTTP"}) {
    SCOPED_TRACE(type);
    Win32Process configure(kCallvane,
                           {"--home", home.string(), "--configure", "--type", type, "--user", kUser},
                           dir.path(), std::string(kPassword) + "\r\n");
    ASSERT_EQ(configure.wait(), 0) << configure.err();
    const HWND main = Start();
    ASSERT_NE(main, nullptr) << callvane->err();
    const HWND place = Control(main, MainControl::WebBrowser1);
    ASSERT_NE(place, nullptr) << "the browser's place";
    if (std::string(type) == "XML") {
      EXPECT_FALSE(ShownInClientArea(place)) << "the browser's row lies below the compact window";
      // Time for a control that should not come.
      Sleep(1000);
      EXPECT_EQ(browser_in(place), nullptr);
    } else {
      EXPECT_TRUE(IsWindowVisible(place));
      HWND browser = nullptr;
      const bool made = WaitFor([&] { return (browser = browser_in(place)) != nullptr; }, 10s);
      if (!made) {
        const std::string why = callvane->err();
        PostMessageW(main, WM_CLOSE, 0, 0);
        callvane->wait(20s);
        if (why.find("the web browser cannot be shown") != std::string::npos)
          GTEST_SKIP() << "the system's WebBrowser control cannot be made here: " << why;
        FAIL() << "no WebBrowser control in the browser face: " << why;
      }
      // It fills its place (once the face's layout after the first show has sized the place), and
      // the control's own windows stand in it.
      RECT inner{}, outer{};
      const bool fills = WaitFor([&] {
        GetClientRect(browser, &inner);
        GetClientRect(place, &outer);
        return inner.right == outer.right && inner.bottom == outer.bottom;
      });
      EXPECT_TRUE(fills) << "control " << inner.right << "x" << inner.bottom << ", place " << outer.right
                         << "x" << outer.bottom;
      EXPECT_GT(outer.right, 0);
      EXPECT_TRUE(WaitFor([&] { return GetWindow(browser, GW_CHILD) != nullptr; }))
          << "the control is in place";
    }
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(callvane->wait(20s), 0) << callvane->err();
  }
}

}  // namespace
}  // namespace callvane::test
