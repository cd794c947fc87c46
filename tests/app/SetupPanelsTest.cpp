/*
 * Clicks through the lookup type panel, the password panel, the first-run configuration and the
 * About window, and checks what they store and how the main window looks afterwards. The panels
 * live in the main window's own view: a menu click raises one and sets SelectingLookupType or
 * SettingPassword in app.state, and its OK either acts on the answer or shows a message and leaves
 * the panel up. Start comes first in the fixture's tests, as it writes the settings, attaches the
 * panels and loads the window.
 */
#include "app/SetupPanels.h"

#include <gtest/gtest.h>

#include <chrono>

#include "app/AboutWindow.h"
#include "app/Application.h"
#include "app/StoredSecret.h"
#include "platform/headless/HeadlessFormView.h"
#include "support/TempDir.h"
#include "support/TestPlatform.h"

namespace callvane {
namespace {

using C = MainControl;
using test::TempDir;
using test::WriteFile;
using View = HeadlessFormView<MainControl>;

class SetupPanelsTest : public testing::Test {
 protected:
  // The file is written first because Form_Load acts on its content. A failing ASSERT in here
  // leaves just this helper, and the calling test goes on.
  void Start(const std::string& lines) {
    WriteFile(dir / "Callvane.ini", "[Settings]\r\n" + lines);
    panels.Attach();
    about.Attach();
    ASSERT_EQ(app.main.Form_Load(), MainWindow::LoadResult::Loaded);
  }
  std::string ini(const std::string& key) { return app.settings.ReadIniValue(key, "<none>"); }
  void Type(const std::string& user, const std::string& password) {
    view.type(C::txtpassUserName, user);
    view.type(C::passPassword, password);
  }

  // The order of declaration is the order of construction: app needs platform and view, and panels
  // and about are built on app.
  TempDir dir;
  test::TestPlatform tp;
  Platform platform = tp.platform();
  View view;
  Application app{platform, dir.path(), view};
  SetupPanels panels{app};
  HeadlessFormView<AboutControl> about_view;
  AboutWindow about{app, about_view};
};

TEST_F(SetupPanelsTest, LookupTypePanelTakesOverTheWindowAndItsOkStoresTheTypeAndCloses) {
  Start("LookupType=XML\r\n");
  view.click(C::mnuChangeLookupType);

  EXPECT_TRUE(app.state.SelectingLookupType);
  EXPECT_EQ(view.windowState(), WindowState::Normal);
  EXPECT_EQ(view.windowGeometry().width, 7050);
  EXPECT_EQ(view.windowGeometry().height, 6200);
  EXPECT_TRUE(view.topMost());
  struct Place {
    C control;
    Rect rect;
  };
  for (const Place& p :
       {Place{C::warnLabel1, {240, 120, 6165, 1275}}, Place{C::warnoptLookupTypeXML, {240, 1560, 6495, 1215}},
        Place{C::warnlblForInformation, {1080, 2880, 4695, 195}},
        Place{C::warnlLabel2, {1800, 3120, 2625, 195}},
        Place{C::warnoptLookupTypeHTTP, {240, 3600, 6495, 975}},
        Place{C::warnCommand1, {2640, 4800, 1335, 360}}}) {
    EXPECT_EQ(view.geometry(p.control), p.rect) << static_cast<int>(p.control);
    EXPECT_TRUE(view.isVisible(p.control));
  }
  // The panel shares one window with the compact face, the browser and the password panel, so
  // their controls and the menus must be out of sight while it is up.
  for (C hidden : {C::lbllabel1, C::lblLookupCallsign, C::txtAddress, C::WebBrowser1, C::passCommand1,
                   C::mnuSetup, C::mnuAbout, C::mnuUpdateAvailable})
    EXPECT_FALSE(view.isVisible(hidden)) << static_cast<int>(hidden);
  EXPECT_TRUE(view.isChecked(C::warnoptLookupTypeXML));
  EXPECT_FALSE(view.isChecked(C::warnoptLookupTypeHTTP));
  EXPECT_EQ(view.toolTip(C::warnCommand1), "The lookup will close after changing Lookup Type.");
  EXPECT_EQ(view.text(C::warnLabel1), SetupPanels::Introduction("QRZ.com"));
  EXPECT_EQ(view.text(C::warnlLabel2), "https://www.qrz.com/XML/index.html");

  view.setChecked(C::warnoptLookupTypeXML, false);
  view.setChecked(C::warnoptLookupTypeHTTP, true);
  view.click(C::warnCommand1);
  EXPECT_EQ(ini("LookupType"), "HTTP");
  // The same flag keeps Unload from storing the browser window's place.
  EXPECT_TRUE(app.state.LookupTypeChanged);
  EXPECT_FALSE(app.main.loaded());  // the new type takes effect on the next start
}

// An empty section leaves the lookup type unset, so the panel opens with neither option marked and
// OK has nothing to store.
TEST_F(SetupPanelsTest, NoSelectionAsksForOneAndShowsThePanelAgain) {
  Start("");
  view.click(C::mnuChangeLookupType);
  view.click(C::warnCommand1);
  ASSERT_EQ(tp.dialogs.boxes.size(), 1u);
  EXPECT_EQ(tp.dialogs.boxes[0].text, "Please make a selection.");
  EXPECT_EQ(tp.dialogs.boxes[0].title, "Callvane");
  EXPECT_TRUE(app.state.SelectingLookupType);
  EXPECT_TRUE(app.main.loaded());
  EXPECT_TRUE(view.isVisible(C::warnCommand1));
}

TEST_F(SetupPanelsTest, PasswordPanelStoresUserAndProtectedPasswordThenReturnsToTheFace) {
  Start("LookupType=XML\r\n");
  view.click(C::mnuSetPassword);
  EXPECT_TRUE(app.state.SettingPassword);
  EXPECT_EQ(view.windowGeometry().width, 6950);
  EXPECT_EQ(view.windowGeometry().height, 4700);
  EXPECT_EQ(view.borderStyle(), BorderStyle::Sizable);
  EXPECT_EQ(view.geometry(C::passPassword), (Rect{3600, 3120, 1335, 285}));
  EXPECT_EQ(view.text(C::passLabel1), SetupPanels::XmlPasswordText("QRZ.com"));
  EXPECT_EQ(view.text(C::passLabel2), "Enter your QRZ.com Username and Password then Click OK.");

  Type("ZZ9ZZZ", "secret word");
  view.click(C::passCommand1);
  EXPECT_TRUE(tp.dialogs.boxes.empty());
  EXPECT_EQ(ini("XMLUserName"), "ZZ9ZZZ");
  // The file gets the protected form while app.state keeps the plain words. The expected text
  // comes from running the same protector again, which relies on equal input giving equal output.
  EXPECT_EQ(ini("XMLPassword"), *ProtectSecret(tp.protector, "secret word"));
  EXPECT_EQ(app.state.UserPassword, "secret word");
  EXPECT_FALSE(app.state.SettingPassword);
  EXPECT_TRUE(view.isVisible(C::lblLookupCallsign));
  EXPECT_FALSE(view.isVisible(C::passCommand1));
  for (C menu : {C::mnuSetup, C::mnuAbout, C::mnuShowExtended, C::mnuShowExtendedAlways})
    EXPECT_TRUE(view.isVisible(menu)) << static_cast<int>(menu);
  EXPECT_FALSE(view.isVisible(C::mnuUpdateAvailable));
  // Back from the panel's 6950, so OK did more than swap the visible controls.
  EXPECT_EQ(view.windowGeometry().width, 3660);  // the compact face's layout ran
}

TEST_F(SetupPanelsTest, BadCredentialsAreRefusedWithAReasonAndNothingIsStored) {
  struct Case {
    const char* type;
    std::string user;
    std::string password;
    const char* says;
  };
  // One empty box is refused for either type. The HTTP row matters because two empty boxes are a
  // valid answer there. In the last row both boxes are filled, and the 200 characters are refused
  // for their length.
  const Case cases[] = {
      {"XML", "", "pw", "Please enter both"},
      {"XML", "ZZ9ZZZ", "", "Please enter both"},
      {"HTTP", "ZZ9ZZZ", "", "Please enter both"},
      {"XML", "ZZ9ZZZ", std::string(200, 'p'), "too long"},
  };
  for (const Case& c : cases) {
    TempDir d;
    test::TestPlatform p;
    Platform ports = p.platform();
    View v;
    Application a{ports, d.path(), v};
    SetupPanels s{a};
    // Start works on the fixture's window, so its steps are repeated here for the application that
    // belongs to this case.
    s.Attach();
    WriteFile(d.path() / "Callvane.ini", std::string("[Settings]\r\nLookupType=") + c.type + "\r\n");
    ASSERT_EQ(a.main.Form_Load(), MainWindow::LoadResult::Loaded);
    v.click(C::mnuSetPassword);
    v.type(C::txtpassUserName, c.user);
    v.type(C::passPassword, c.password);
    v.click(C::passCommand1);
    ASSERT_EQ(p.dialogs.boxes.size(), 1u) << c.type << " " << c.user;
    EXPECT_NE(p.dialogs.boxes[0].text.find(c.says), std::string::npos) << p.dialogs.boxes[0].text;
    EXPECT_EQ(p.dialogs.boxes[0].icon, Dialogs::Icon::Exclamation);
    EXPECT_TRUE(a.state.SettingPassword) << "the panel stays up";
    // The type is also the start of the key names: XML gives XMLUserName and XMLPassword. Not Set
    // is the fallback here, so getting it back shows that no credentials were stored.
    const std::string prefix = c.type;
    EXPECT_EQ(a.settings.ReadIniValue(prefix + "UserName", "Not Set"), "Not Set");
    EXPECT_EQ(a.settings.ReadIniValue(prefix + "Password", "Not Set"), "Not Set");
  }
}

// For HTTP two empty boxes are an answer and not an omission: OK shows no message, stores False,
// sets the running state to match and brings the browser back.
TEST_F(SetupPanelsTest, HttpPanelWithBothBoxesEmptyTurnsTheSiteLoginOff) {
  Start("LookupType=HTTP\r\nHTTPWindowState=0\r\n");
  view.click(C::mnuSetPassword);
  EXPECT_EQ(view.text(C::passLabel3), "https://www.qrz.com/register");
  view.click(C::passCommand1);
  EXPECT_TRUE(tp.dialogs.boxes.empty());
  EXPECT_EQ(ini("HTTPUseExtendedData"), "False");
  EXPECT_FALSE(app.state.HTTPUseExtendedData);
  EXPECT_TRUE(view.isVisible(C::WebBrowser1));
}

TEST_F(SetupPanelsTest, FirstRunConfigurationShowsBothPanelsThenEnds) {
  Start("");
  // The user answers whichever panel is up while configureapp waits.
  int answers = 0;
  // Clicks placed after configureapp would come too late, since it waits for the answers. The
  // timer fires inside that wait and asks app.state which panel is up: it marks XML and presses OK
  // for the first, and on a later tick types the credentials into the second.
  tp.loop.startTimer(std::chrono::milliseconds(500), [&] {
    if (app.state.SelectingLookupType) {
      view.setChecked(C::warnoptLookupTypeXML, true);
      view.click(C::warnCommand1);
      ++answers;
    } else if (app.state.SettingPassword) {
      Type("ZZ9ZZZ", "pw");
      view.click(C::passCommand1);
      ++answers;
    }
  });
  panels.configureapp();
  EXPECT_EQ(ini("LookupType"), "XML");
  EXPECT_EQ(ini("XMLUserName"), "ZZ9ZZZ");
  ASSERT_EQ(tp.dialogs.boxes.size(), 1u);
  EXPECT_EQ(tp.dialogs.boxes[0].title, "Configuration Complete");
  EXPECT_TRUE(tp.loop.quitting());
  // One answer for each panel at least; the count does not rule out a repeated one.
  EXPECT_GE(answers, 2);
}

TEST_F(SetupPanelsTest, ClosingTheWindowDuringTheFirstRunEndsTheWaitWithoutStoringOrCompleting) {
  Start("");
  // Posted before the call, so that the close is handled inside configureapp's wait. If a closed
  // window did not end that wait, the call would not return and the test would hang.
  tp.loop.post([&] { view.sysCommand(SC_CLOSE); });
  panels.configureapp();
  EXPECT_FALSE(app.main.loaded());
  EXPECT_TRUE(tp.dialogs.boxes.empty());
  EXPECT_EQ(app.settings.ReadIniValue("LookupType", "Not Set"), "Not Set");
}

TEST_F(SetupPanelsTest, LinkLabelsOpenTheirPagesAndChangeColourUnderTheMouse) {
  Start("LookupType=HTTP\r\n");
  view.click(C::mnuSetPassword);
  view.mouseMove(C::passLabel3);
  EXPECT_EQ(view.foreColor(C::passLabel3), 0x0000FFu);
  // The label gets its colour back from a move over the background, so the window has to handle
  // that event as well as the label's own.
  view.mouseMoveBackground();
  EXPECT_EQ(view.foreColor(C::passLabel3), 0xFF0000u);
  view.click(C::passLabel3);
  ASSERT_EQ(tp.shell.opened.size(), 1u);
  EXPECT_EQ(tp.shell.opened[0], "https://www.qrz.com/support?op=newacct");
}

// No lookup has filled in a call yet, so the first item can only answer with a message. The second
// needs no call: it is a setting, checked in the menu and stored at once.
TEST_F(SetupPanelsTest, ShowExtendedInfoWithoutACallSaysSo) {
  Start("LookupType=XML\r\n");
  view.click(C::mnuShowExtended);
  ASSERT_EQ(tp.dialogs.boxes.size(), 1u);
  EXPECT_EQ(tp.dialogs.boxes[0].text, "No Callsign Loaded!");
  view.click(C::mnuShowExtendedAlways);
  EXPECT_TRUE(view.isChecked(C::mnuShowExtendedAlways));
  EXPECT_EQ(ini("AlwaysShowExtended"), "True");
}

// Two views are at work, about_view for the About window and view for the main one. Opening About
// takes topmost from the main window, which could otherwise cover it, and closing gives it back.
TEST_F(SetupPanelsTest, AboutShowsVersionAndCreditAndSaysThatUpdateCheckingIsNotThere) {
  Start("LookupType=XML\r\n");
  view.click(C::mnuAbout);
  EXPECT_TRUE(about_view.windowVisible());
  EXPECT_EQ(about_view.caption(), "Callvane for Logger32");
  EXPECT_EQ(about_view.text(AboutControl::Label1),
            "Callvane for Logger32 ver. 1.1.53\rBy: the Callvane developers");
  EXPECT_TRUE(about_view.topMost());
  EXPECT_FALSE(view.topMost());
  about_view.click(AboutControl::Label3);
  ASSERT_EQ(tp.shell.opened.size(), 1u);
  EXPECT_EQ(tp.shell.opened[0], "mailto:support@callvane.org");
  about_view.click(AboutControl::Label5);
  ASSERT_EQ(tp.dialogs.boxes.size(), 1u);
  EXPECT_EQ(tp.dialogs.boxes[0].text, AboutWindow::kNoUpdateCheck);
  about_view.sysCommand(SC_CLOSE);
  EXPECT_FALSE(about_view.windowVisible());
  EXPECT_TRUE(view.topMost());  // the main window is topmost again
}

}  // namespace
}  // namespace callvane
