/*
 * Drives the main window through loading, menus, timers, saving and unloading against headless
 * ports, then checks the view, app.state, the settings file and the log. Where a test needs its
 * own Callvane.ini, it writes it before Form_Load, which is where the settings take effect. The
 * fixture's recorders append to one list, so the order of calls across subsystems can be compared
 * as a whole. Time moves when a test calls tp.loop.advance.
 */
#include "app/MainWindow.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "app/Application.h"
#include "platform/headless/HeadlessFormView.h"
#include "support/TempDir.h"
#include "support/TestPlatform.h"

namespace callvane {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;
using View = HeadlessFormView<MainControl>;

// Members are built from top to bottom. Since app takes platform, the folder's path and view, and
// platform comes from tp, these must stay declared before it.
class MainWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    app.subsystems.Hook = [this] { calls.push_back("Hook"); };
    app.subsystems.Unhook = [this] { calls.push_back("Unhook"); };
    app.subsystems.SetupBrowserEmulation = [this] { calls.push_back("SetupBrowserEmulation"); };
    app.subsystems.FinishUpdate = [this] { calls.push_back("FinishUpdate"); };
    app.subsystems.CloseAbout = [this] { calls.push_back("CloseAbout"); };
    app.subsystems.CloseExtended = [this] { calls.push_back("CloseExtended"); };
  }

  void settingsFile(const std::string& lines) { WriteFile(dir / "Callvane.ini", "[Settings]\r\n" + lines); }
  // The fallback comes back for a missing key and for an empty value alike, so expecting it means
  // that no usable value was stored.
  std::string ini(const std::string& key) { return app.settings.ReadIniValue(key, "<none>"); }

  TempDir dir;
  test::TestPlatform tp;
  Platform platform = tp.platform();
  View view;
  Application app{platform, dir.path(), view};
  std::vector<std::string> calls;
};

// There is no settings file yet, so the load creates it. LookupType is then Not Set, which gives
// the compact face at 105, 200, even though the default table carries HTTPTop=10 and HTTPLeft=10.
TEST_F(MainWindowTest, FirstRunWritesDefaultsAndComesUpCompactAndMinimized) {
  ASSERT_EQ(app.main.Form_Load(), MainWindow::LoadResult::Loaded);
  // The default table, then only the keys start-up itself writes.
  EXPECT_EQ(ReadFile(dir / "Callvane.ini"), Settings::DefaultContent() + "Version=1.1.53\r\nDebug=False\r\n");
  EXPECT_EQ(app.state.LookupType, "Not Set");
  EXPECT_EQ(view.windowGeometry(), (Rect{105, 200, 5125, 1500}));
  EXPECT_EQ(view.windowState(), WindowState::Minimized);
  EXPECT_EQ(view.borderStyle(), BorderStyle::FixedSingle);
  EXPECT_FALSE(view.topMost());
  EXPECT_TRUE(view.windowVisible());
  EXPECT_EQ(view.caption(), "InternetCallsignLookup");
  EXPECT_FALSE(std::filesystem::exists(dir / "CallvaneDebugLog.txt"));
  EXPECT_TRUE(view.isChecked(MainControl::mnuDebugOff));
  EXPECT_FALSE(view.isChecked(MainControl::mnuDebugOn));
  EXPECT_EQ(tp.browser.navigations, std::vector<std::string>{"about:blank"});
  EXPECT_NE(app.state.LookupRequestMessage, 0u);
  EXPECT_EQ(app.state.MainWindowHandle, app.main.handle());
}

TEST_F(MainWindowTest, StartUpStepsRunInOrder) {
  settingsFile("Updating=True\r\n");
  // Replacing the recorder works because Form_Load has not run yet. LookupRequestMessage is 0
  // until it is registered, so a hook running after that would record the other text and the exact
  // list below would not match.
  app.subsystems.Hook = [this] {
    // The hook comes after the settings file was checked and before the message is registered.
    calls.push_back(app.state.LookupRequestMessage == 0 ? "Hook" : "Hook too late");
  };
  app.main.Form_Load();
  EXPECT_EQ(calls, (std::vector<std::string>{"SetupBrowserEmulation", "Hook", "FinishUpdate"}));
}

// Missing keys and empty values both fall back to 105, 195, 11000, 6590. The topmost rectangle is
// in pixels at 15 twips each: 105 gives 7, 195 gives 13, 11000 gives 733 and 6590 gives 439. The
// third case tells the two places apart, as its stored 400, 300 would give 27, 20.
TEST_F(MainWindowTest, BrowserWindowAtStoredPlaceOrDefaults) {
  struct Case {
    std::string lines;
    Rect expected;
  };
  // Rect runs left, top, width, height, but the keys stand in another order: HTTPTop=300 and
  // HTTPLeft=400 become 400, 300.
  const Case cases[] = {
      {"LookupType=HTTP\r\nHTTPWindowState=0\r\n", {105, 195, 11000, 6590}},
      {"LookupType=HTTP\r\nHTTPWindowState=0\r\nHTTPTop=\r\nHTTPLeft=\r\n", {105, 195, 11000, 6590}},
      {"LookupType=HTTP\r\nHTTPTop=300\r\nHTTPLeft=400\r\nHTTPHeight=5000\r\nHTTPWidth=9000\r\n",
       {400, 300, 9000, 5000}},
  };
  for (const Case& c : cases) {
    TempDir d;
    WriteFile(d / "Callvane.ini", "[Settings]\r\n" + c.lines);
    test::TestPlatform p;
    Platform ports = p.platform();
    View v;
    Application a(ports, d.path(), v);
    a.main.Form_Load();
    EXPECT_EQ(v.windowGeometry(), c.expected) << c.lines;
    EXPECT_EQ(v.windowState(), WindowState::Normal);
    EXPECT_TRUE(v.topMost());
    EXPECT_EQ(v.borderStyle(), BorderStyle::Sizable);
    EXPECT_FALSE(v.isVisible(MainControl::lbllabel1));
    EXPECT_FALSE(v.isVisible(MainControl::lblLookupCallsign));
    EXPECT_GT(v.redraws(), 0);
    // Topmost is set at the designed place, before the stored one is applied.
    EXPECT_EQ(v.lastTopMostPixels(), (Rect{7, 13, 733, 439}));
  }
}

TEST_F(MainWindowTest, BrowserWindowStoredMinimizedStaysMinimizedAndIsNotRedrawn) {
  settingsFile("LookupType=HTTP\r\nHTTPWindowState=1\r\nHTTPTop=300\r\nDebug=True\r\n");
  app.main.Form_Load();
  EXPECT_EQ(view.windowState(), WindowState::Minimized);
  EXPECT_EQ(view.redraws(), 0);
  EXPECT_FALSE(view.topMost());
  // A minimized window keeps its place: the log shows the values it really has.
  const std::string log = ReadFile(dir / "CallvaneDebugLog.txt");
  EXPECT_NE(log.find("FormLoad  ->HTTPTopLocation=  = 195\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Form_Load End  ->  = \r\n"), std::string::npos);
}

TEST_F(MainWindowTest, DebugOnLogsTheLayout) {
  settingsFile("LookupType=HTTP\r\nDebug=True\r\n");
  app.main.Form_Load();
  const std::string log = ReadFile(dir / "CallvaneDebugLog.txt");
  for (const char* line :
       {"FormLoad  ->HTTPTopLocation=  = 195\r\n", "FormLoad  ->HTTPLeftLocation=  = 105\r\n",
        "FormLoad  ->HTTPWindowHeight=  = 6590\r\n", "FormLoad  ->HTTPWindowWidth=  = 11000\r\n",
        "FormLoad WebLookupMeTop  ->  = 195\r\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  EXPECT_TRUE(view.isChecked(MainControl::mnuDebugOn));
}

TEST_F(MainWindowTest, SecondCopyIsRefusedAndTheFirstIsUntouched) {
  // Names held by running copies. Both ports get the same set, so the second copy meets the name
  // the first has taken. It is declared first because its address goes to both.
  std::set<std::string> held;
  test::TestPlatform first_ports(&held), second_ports(&held);
  Platform p1 = first_ports.platform(), p2 = second_ports.platform();
  View v1, v2;
  Application first(p1, dir.path(), v1), second(p2, dir.path(), v2);
  ASSERT_EQ(first.main.Form_Load(), MainWindow::LoadResult::Loaded);
  // Taken after the first load, which may write to the file itself, so a later difference can only
  // come from the second copy.
  const std::string before = ReadFile(dir / "Callvane.ini");
  EXPECT_EQ(second.main.Form_Load(), MainWindow::LoadResult::AlreadyRunning);
  ASSERT_EQ(second_ports.dialogs.boxes.size(), 1u);
  EXPECT_EQ(second_ports.dialogs.boxes[0].text, " Already Running!");
  EXPECT_EQ(second_ports.dialogs.boxes[0].title, "Callvane");
  EXPECT_EQ(ReadFile(dir / "Callvane.ini"), before);
  EXPECT_FALSE(second.main.loaded());
  EXPECT_TRUE(first.main.loaded());
}

// With a flash every 10 seconds, 25 seconds cover the ones at 10 and 20, and the next is due at
// 30.
TEST_F(MainWindowTest, UpdateAvailableShowsTheMenuAndFlashesEveryTenSeconds) {
  settingsFile("UpdateAvailable=True\r\n");
  app.main.Form_Load();
  EXPECT_TRUE(view.isVisible(MainControl::mnuUpdateAvailable));
  tp.loop.advance(std::chrono::milliseconds(25000));
  EXPECT_EQ(view.flashes(), 2);
}

// Index 0 turns debugging on and 1 turns it off. Clicking 0 twice leaves it on, so the item sets
// the flag and does not toggle it.
TEST_F(MainWindowTest, DebugMenu) {
  app.main.Form_Load();
  app.main.mnuDebug_Click(0);
  app.main.mnuDebug_Click(0);
  EXPECT_TRUE(app.log.Debug);
  EXPECT_TRUE(view.isChecked(MainControl::mnuDebugOn));
  EXPECT_FALSE(view.isChecked(MainControl::mnuDebugOff));
  EXPECT_EQ(ini("Debug"), "True");
  app.main.mnuDebug_Click(7);  // no such item: menu and flag stay, the settings are written again
  EXPECT_TRUE(app.log.Debug);
  EXPECT_EQ(ini("Debug"), "True");
  app.main.mnuDebug_Click(1);
  EXPECT_FALSE(app.log.Debug);
  EXPECT_EQ(ini("Debug"), "False");
  EXPECT_EQ(ini("Version"), "1.1.53");
}

// The file starts without place keys, so a value found afterwards was stored during the run. Left
// 500 and top 600 give HTTPTop=600; with LookupTypeChanged set, neither checked key appears. The
// loop must quit in both runs.
TEST_F(MainWindowTest, ClosingInHttpModeStoresThePlaceUnlessTheTypeChanged) {
  for (bool changed : {false, true}) {
    TempDir d;
    WriteFile(d / "Callvane.ini", "[Settings]\r\nLookupType=HTTP\r\n");
    test::TestPlatform p;
    Platform ports = p.platform();
    View v;
    Application a(ports, d.path(), v);
    a.main.Form_Load();
    v.setWindowGeometry({500, 600, 8000, 7000});
    a.state.LookupTypeChanged = changed;
    a.main.Unload();
    const std::string expected_top = changed ? "<none>" : "600";
    EXPECT_EQ(a.settings.ReadIniValue("HTTPTop", "<none>"), expected_top) << changed;
    EXPECT_EQ(a.settings.ReadIniValue("HTTPWidth", "<none>"), changed ? "<none>" : "8000");
    EXPECT_TRUE(p.loop.quitting());
  }
}

TEST_F(MainWindowTest, ShutdownSequence) {
  app.main.Form_Load();
  calls.clear();
  // Shutdown has to undo this state. Were the call empty or Timer1 off beforehand, the checks
  // after Unload would prove nothing.
  app.state.LookupCall = "ZZ9ZZZ";
  app.state.ExtendedWindowOpen = true;
  app.main.Timer1.setEnabled(true);
  app.main.Unload();
  EXPECT_EQ(calls, (std::vector<std::string>{"Unhook", "CloseAbout", "Unhook", "CloseExtended"}));
  EXPECT_EQ(app.state.LookupCall, "");
  EXPECT_FALSE(app.main.Timer1.enabled());
  EXPECT_FALSE(app.main.loaded());
  EXPECT_EQ(app.forms.count(), 0u);
  EXPECT_TRUE(tp.loop.quitting());
}

// No place keys are in the file at first, so their absence after the first save shows that -50 was
// left out, while the width of 12000 went in with the same save.
TEST_F(MainWindowTest, SavingWindowPosition) {
  settingsFile("LookupType=HTTP\r\n");
  app.main.Form_Load();
  // Maximized: state 2 and the size as it is; a negative place is not stored.
  view.setWindowGeometry({-50, -50, 12000, 9000});
  view.setWindowState(WindowState::Maximized);
  app.main.SaveWindowPosition();
  EXPECT_EQ(ini("HTTPWindowState"), "2");
  EXPECT_EQ(ini("HTTPTop"), "<none>");
  EXPECT_EQ(ini("HTTPLeft"), "<none>");
  EXPECT_EQ(ini("HTTPWidth"), "12000");
  EXPECT_EQ(ini("HTTPAlwaysonTop"), "True");
  // Minimized: only the state.
  view.setWindowState(WindowState::Minimized);
  app.main.SaveWindowPosition();
  EXPECT_EQ(ini("HTTPWindowState"), "1");
  EXPECT_EQ(ini("HTTPWidth"), "12000");
}

TEST_F(MainWindowTest, Timer2ClosesTheWindowAfterOneSecond) {
  app.main.Form_Load();
  app.main.Timer2.setEnabled(true);
  tp.loop.advance(std::chrono::milliseconds(999));
  EXPECT_TRUE(app.main.loaded());
  tp.loop.advance(std::chrono::milliseconds(1));
  EXPECT_FALSE(app.main.loaded());
}

// The main window is on the list before about is added, so its Unhook must come first in calls and
// about's entry last. Both write to the same vector, which makes the order visible.
TEST_F(MainWindowTest, UnloadAllFormsClosesEveryWindowInOrder) {
  struct Other : Form {
    explicit Other(std::vector<std::string>& log) : log(log) {}
    std::string formName() const override { return "About"; }
    void Unload() override {
      log.push_back("About unloaded");
      forms->remove(*this);
    }
    std::vector<std::string>& log;
    Forms* forms = nullptr;
  } about(calls);
  about.forms = &app.forms;
  app.main.Form_Load();
  app.forms.add(about);
  calls.clear();
  app.forms.UnloadAllForms();
  EXPECT_EQ(calls.front(), "Unhook");
  EXPECT_EQ(calls.back(), "About unloaded");
  EXPECT_EQ(app.forms.count(), 0u);
}

// A pixel is 15 twips, so no whole number of twips falls exactly on a half. The first step lies
// between 7, which goes down to 0, and 8, which goes up to 1.
TEST(TwipsToPixels, RoundsHalfToEven) {
  EXPECT_EQ(TwipsToPixels(105), 7);
  EXPECT_EQ(TwipsToPixels(7), 0);       // 0.47
  EXPECT_EQ(TwipsToPixels(8), 1);       // 0.53
  EXPECT_EQ(TwipsToPixels(5125), 342);  // 341.67
}

}  // namespace
}  // namespace callvane
