// The windowed program's main window, setup panels, About window and message boxes with the
// real toolkit under a display: places and sizes at 15 twips to the pixel, the menus as the
// user reads them, the panels' flows and their refusals.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/IniFile.h"
#include "app/Settings.h"
#include "app/StoredSecret.h"
#include "app/Version.h"
#include "gui/GuiProgram.h"
#include "platform/posix/SodiumDataProtector.h"
#include "support/TempDir.h"
#include "web/QtWait.h"

namespace callvane::test {
namespace {

using C = MainControl;

// Rounds to the nearest pixel instead of cutting off: a left edge of 1610 twips is 107.33 pixels
// and becomes 107. A tie cannot occur, since no whole number divided by 15 ends in one half.
QRect Pixels(const Rect& twips) {
  auto px = [](int t) { return static_cast<int>(std::nearbyint(t / 15.0)); };
  return {px(twips.left), px(twips.top), px(twips.width), px(twips.height)};
}

// Handling one event can post further ones, hence several rounds. This handles only what is
// already due and does not wait for later timers; use QtWaitFor for those.
void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

struct Box {
  std::string title;
  std::string text;
};

// Every test gets its own runtime, configuration and home directories, and a real program built by
// Load(). The settings member works on the same home directory as the program, so a test can
// prepare values beforehand and read back what the program stored.
class MainWindowFacesTest : public testing::Test {
 protected:
  MainWindowFacesTest() {
    // The runtime directory has to be private to its owner under the XDG rules. The environment is
    // set here because the program is made later, in Load().
    chmod(runtime.path().c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  }
  ~MainWindowFacesTest() override {
    // Tests that end the program themselves have already unloaded the main window, so it is
    // unloaded here only if still loaded, and before the program that owns it is destroyed.
    if (program && program->application().main.loaded()) program->application().main.Unload();
    program.reset();
    Settle();
    // The program's end quit the application's loops; a run of the application's own loop
    // clears that, so that the next test's message boxes wait for their answer.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    // The zero timer fires as soon as this loop runs, so exec() returns at once instead of
    // hanging.
    QCoreApplication::exec();
  }

  // Settings are written before the program is constructed, so that it starts with them. A failed
  // assertion leaves only this function, not the calling test.
  void Load(const std::string& type, const std::vector<std::pair<std::string, std::string>>& more = {}) {
    settings.CheckforInIfile();
    settings.WriteIniValue("LookupType", type);
    // Nothing leaves loopback: nothing answers there.
    for (const char* key : {"WebBase", "WebSecureBase", "XMLLoginBase", "XMLBase", "UpdateBase"})
      WriteIniFile(settings.iniPath(), "Config", key, "http://127.0.0.1:9");
    // These come last, so a caller's pair replaces a value written above under the same key.
    for (const auto& [key, value] : more) settings.WriteIniValue(key, value);
    program = std::make_unique<GuiProgram>(home.path(), err);
    ASSERT_EQ(program->application().main.Form_Load(), MainWindow::LoadResult::Loaded);
    Settle();
  }

  QtFormWindow& window() { return program->view().window(); }
  QWidget* widget(C c) { return window().widget(static_cast<int>(c)); }
  // Visibility is asked relative to the window, so a control counts as shown even while the window
  // itself is minimized or hidden.
  bool shown(C c) { return widget(c)->isVisibleTo(&window()); }
  QAction* action(C c) { return window().action(static_cast<int>(c)); }
  // The cast is unchecked: the control must be a button, as in type() it must be a line edit.
  void click(C c) { static_cast<QAbstractButton*>(widget(c))->click(); }
  // insert() validates the new text as an edit at the cursor, which setText() would not do.
  void type(C c, const std::string& text) {
    auto* edit = static_cast<QLineEdit*>(widget(c));
    edit->clear();
    edit->insert(QString::fromStdString(text));
  }
  // Runs the action and answers the message box it shows with its first button.
  std::vector<Box> Answering(const std::function<void()>& act) {
    std::vector<Box> boxes;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      // The cast gives null when no modal widget is open or it is not a message box; that tick
      // then does nothing. Successive boxes are each recorded and answered in turn.
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        // Title and text are copied before the click, because the click closes the box.
        boxes.push_back({box->windowTitle().toStdString(), box->text().toStdString()});
        box->buttons().front()->click();
      }
    });
    // The timer must run before the action starts: a modal box keeps act() from returning, and
    // only its nested event loop lets the timer fire and answer it.
    poll.start();
    act();
    Settle();
    return boxes;
  }

  // The order of these members matters: settings needs home, and program, declared last, is
  // destroyed before the directories and the stream it was given.
  TempDir runtime, config, home;
  Settings settings{home.path()};
  std::ostringstream err;
  std::unique_ptr<GuiProgram> program;
};

struct Placed {
  C control;
  Rect twips;
};

struct FaceCase {
  const char* name;
  const char* type;
  C menu;       // the menu item that brings the face, or mnuSetup for the face of the start
  Rect window;  // width and height in twips; 0 where the face keeps what it has
  std::vector<Placed> controls;
  std::vector<C> hidden;
};

// The compact face gives height 0, so the test holds it to an upper limit instead of an exact
// value. The panels list controls of the other faces as hidden, which catches leftovers after a
// switch.
const FaceCase kFaces[] = {
    {"CompactXml",
     "XML",
     C::mnuSetup,
     {0, 0, 3660, 0},
     {{C::lbllabel1, {120, 120, 1485, 195}}, {C::lblLookupCallsign, {1610, 120, 1515, 195}}},
     {C::txtAddress, C::cmdGo, C::cmdBack, C::cmdForward, C::cmdStop, C::cmdRefresh, C::WebBrowser1,
      C::warnLabel1, C::passLabel1, C::cmdCommand1}},
    {"LookupTypePanel",
     "XML",
     C::mnuChangeLookupType,
     {0, 0, 7050, 6200},
     {{C::warnLabel1, {240, 120, 6165, 1275}},
      {C::warnoptLookupTypeXML, {240, 1560, 6495, 1215}},
      {C::warnlblForInformation, {1080, 2880, 4695, 195}},
      {C::warnlLabel2, {1800, 3120, 2625, 195}},
      {C::warnoptLookupTypeHTTP, {240, 3600, 6495, 975}},
      {C::warnCommand1, {2640, 4800, 1335, 360}}},
     {C::lbllabel1, C::lblLookupCallsign, C::passLabel1, C::txtpassUserName}},
    {"PasswordPanel",
     "XML",
     C::mnuSetPassword,
     {0, 0, 6950, 4700},
     {{C::passLabel1, {360, 240, 6045, 1635}},
      {C::passLabel3, {360, 1920, 3525, 195}},
      {C::passLabel2, {360, 2280, 6045, 435}},
      {C::lblUsername, {1320, 2880, 915, 195}},
      {C::lblPassword, {3600, 2880, 855, 195}},
      {C::txtpassUserName, {1320, 3120, 1455, 285}},
      {C::passPassword, {3600, 3120, 1335, 285}},
      {C::passCommand1, {2520, 3600, 1335, 360}}},
     {C::lbllabel1, C::lblLookupCallsign, C::warnLabel1, C::warnCommand1}},
};

// The base is already a testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class FacesTest : public MainWindowFacesTest, public testing::WithParamInterface<FaceCase> {};

TEST_P(FacesTest, ControlsStandAtTheirPlacesAndSizes) {
  const FaceCase& face = GetParam();
  Load(face.type);
  if (face.menu != C::mnuSetup) {
    action(face.menu)->trigger();
  } else {
    // The compact face is minimized at start; restored, it takes its size.
    window().setState(WindowState::Normal);
    window().showNormal();
  }
  Settle();
  const Rect outer = window().windowGeometryTwips();
  if (face.window.width != 0) {
    // Windows have whole pixels, so the expected size is cut down to a multiple of 15: the
    // password panel's 6950 twips become 463 pixels, or 6945 twips.
    EXPECT_EQ(outer.width, face.window.width / 15 * 15) << face.name;
  }
  if (face.window.height != 0) {
    // Likewise 6200 twips give 413 pixels, which read back as 6195.
    EXPECT_EQ(outer.height, face.window.height / 15 * 15) << face.name;
  } else {
    EXPECT_LE(outer.height, 1500) << face.name;
  }
  for (const Placed& p : face.controls) {
    // geometry() is relative to the parent widget, and so are the places in the table.
    EXPECT_EQ(widget(p.control)->geometry(), Pixels(p.twips))
        << face.name << " control " << static_cast<int>(p.control);
    EXPECT_TRUE(shown(p.control)) << face.name << " control " << static_cast<int>(p.control);
  }
  for (C c : face.hidden) EXPECT_FALSE(shown(c)) << face.name << " control " << static_cast<int>(c);
}

INSTANTIATE_TEST_SUITE_P(MainWindow, FacesTest, testing::ValuesIn(kFaces),
                         [](const auto& info) { return std::string(info.param.name); });

// Lists only visible actions, in menu order, and marks a checked one with " [x]", so that one
// comparison covers order, visibility and check marks.
std::vector<std::string> Captions(const QList<QAction*>& actions) {
  std::vector<std::string> out;
  for (QAction* a : actions)
    if (a->isVisible()) out.push_back(a->text().toStdString() + (a->isChecked() ? " [x]" : ""));
  return out;
}

TEST_F(MainWindowFacesTest, MenusReadInTheirOrderWithTheirCheckMarks) {
  Load("XML", {{"Debug", "False"}, {"UpdateAvailable", "True"}});
  const std::vector<std::string> bar{"Setup", "Show Extended Info", "About", "** Update Available **"};
  EXPECT_EQ(Captions(window().menuBar()->actions()), bar);
  // Submenus are found by position, Setup first and Debug last. The pointers are used again after
  // actions are triggered, so the menus have to be updated in place rather than rebuilt.
  QMenu* setup = window().menuBar()->actions().front()->menu();
  const std::vector<std::string> items{"Show Extended Info Always", "Change Lookup Type to Use",
                                       "Set Username and Password", "Debug On/Off"};
  EXPECT_EQ(Captions(setup->actions()), items);
  QMenu* debug = setup->actions().back()->menu();
  EXPECT_EQ(Captions(debug->actions()), (std::vector<std::string>{"Debug On", "Debug Off [x]"}));

  action(C::mnuDebugOn)->trigger();
  Settle();
  // The two debug items act as a pair: turning one on must clear the other, and the choice is
  // written to the settings at once.
  EXPECT_EQ(Captions(debug->actions()), (std::vector<std::string>{"Debug On [x]", "Debug Off"}));
  EXPECT_EQ(settings.ReadIniValue("Debug", ""), "True");
  action(C::mnuShowExtendedAlways)->trigger();
  Settle();
  EXPECT_EQ(Captions(setup->actions()).front(), "Show Extended Info Always [x]");
  EXPECT_EQ(settings.ReadIniValue("AlwaysShowExtended", ""), "True");

  // A panel hides the menus but Setup's items; its end shows the face's menus again.
  action(C::mnuSetPassword)->trigger();
  Settle();
  EXPECT_EQ(Captions(window().menuBar()->actions()), std::vector<std::string>{});
}

TEST_F(MainWindowFacesTest, LookupTypePanelStoresTheChoiceAndEndsTheProgram) {
  Load("XML", {{"XMLUserName", "demo"}});
  action(C::mnuChangeLookupType)->trigger();
  Settle();
  // Nothing chosen: said, and the panel again.
  static_cast<QAbstractButton*>(widget(C::warnoptLookupTypeXML))->setAutoExclusive(false);
  // Qt refuses to uncheck the checked button of an exclusive group, so without switching
  // exclusivity off first this call would leave the choice in place.
  static_cast<QAbstractButton*>(widget(C::warnoptLookupTypeXML))->setChecked(false);
  const auto none = Answering([&] { click(C::warnCommand1); });
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].title, kProgramTitle);
  EXPECT_EQ(none[0].text, "Please make a selection.");
  EXPECT_TRUE(shown(C::warnCommand1));

  click(C::warnoptLookupTypeHTTP);
  // The result is ignored, but Answering() is still needed: a box shown here would otherwise block
  // the test.
  Answering([&] { click(C::warnCommand1); });
  EXPECT_EQ(settings.ReadIniValue("LookupType", ""), "HTTP");
  EXPECT_FALSE(program->application().main.loaded()) << "the new type takes effect on the next start";
}

TEST_F(MainWindowFacesTest, PasswordPanelStoresTheUserNameAndTheProtectedPassword) {
  Load("XML");
  action(C::mnuSetPassword)->trigger();
  Settle();
  type(C::txtpassUserName, "ZZ9ZZZ");
  type(C::passPassword, "s3cret&pw");
  EXPECT_EQ(static_cast<QLineEdit*>(widget(C::passPassword))->echoMode(), QLineEdit::Password);
  // An empty list means that saving succeeded without any message.
  EXPECT_TRUE(Answering([&] { click(C::passCommand1); }).empty());
  EXPECT_EQ(settings.ReadIniValue("XMLUserName", ""), "ZZ9ZZZ");
  const std::string stored = settings.ReadIniValue("XMLPassword", "");
  EXPECT_EQ(stored.find("s3cret"), std::string::npos) << "never in the clear";
  SodiumDataProtector protector;
  // A newly made protector reads the stored value back, so decoding does not depend on an object
  // held by the program.
  EXPECT_EQ(RevealStoredPassword(protector, stored), "s3cret&pw");
  // Back to the compact face.
  EXPECT_TRUE(shown(C::lbllabel1));
  EXPECT_FALSE(shown(C::passCommand1));
}

// says is a fragment to look for in the message, not its full text.
struct Refusal {
  const char* name;
  std::string user;
  std::string password;
  const char* says;
};

class PasswordRefusalTest : public MainWindowFacesTest, public testing::WithParamInterface<Refusal> {};

TEST_P(PasswordRefusalTest, IsSaidAndNothingIsStored) {
  const Refusal& r = GetParam();
  // A known user name is stored first, so that a partial save shows. With "ZZ9ZZZ" and an empty
  // password, the valid name must not replace "before".
  Load("XML", {{"XMLUserName", "before"}});
  action(C::mnuSetPassword)->trigger();
  Settle();
  type(C::txtpassUserName, r.user);
  type(C::passPassword, r.password);
  const auto boxes = Answering([&] { click(C::passCommand1); });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, kProgramTitle);
  EXPECT_NE(boxes[0].text.find(r.says), std::string::npos) << boxes[0].text;
  EXPECT_EQ(settings.ReadIniValue("XMLUserName", ""), "before");
  // The default coming back shows that no password was stored.
  EXPECT_EQ(settings.ReadIniValue("XMLPassword", "Not Set"), "Not Set");
  EXPECT_TRUE(shown(C::passCommand1)) << "the panel stays for another try";
}

INSTANTIATE_TEST_SUITE_P(MainWindow, PasswordRefusalTest,
                         testing::Values(Refusal{"EmptyUserName", "", "pw", "Please enter both"},
                                         Refusal{"EmptyPassword", "ZZ9ZZZ", "", "Please enter both"},
                                         Refusal{"OverlongPassword", "ZZ9ZZZ", std::string(300, 'p'),
                                                 "This password is too long"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowFacesTest, ClosingAPanelWithTheWindowsCloseButtonEndsCleanlyAndKeepsTheSettings) {
  Load("XML", {{"XMLUserName", "kept"}});
  action(C::mnuSetPassword)->trigger();
  Settle();
  type(C::txtpassUserName, "typed but not saved");
  // Closing the window takes the place of the panel's own button: the typed name is dropped, and
  // the main window unloads instead of returning to the compact face.
  window().close();
  Settle();
  EXPECT_FALSE(program->application().main.loaded());
  EXPECT_EQ(settings.ReadIniValue("XMLUserName", ""), "kept");
  EXPECT_EQ(settings.ReadIniValue("LookupType", ""), "XML");
}

TEST_F(MainWindowFacesTest, AboutWindowIsMadeWhenOpenedShowsTheVersionAndClosesOnTheUsersClose) {
  Load("XML");
  // The other windows wait until they are used: only the main window is made at start.
  const auto windows = [] {
    // Qt's top-level list can also hold menus and other helper windows, so only the program's own
    // form windows are kept.
    std::vector<QWidget*> made;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (dynamic_cast<QtFormWindow*>(w) != nullptr) made.push_back(w);
    return made;
  };
  EXPECT_EQ(windows(), std::vector<QWidget*>{&window()});
  action(C::mnuAbout)->trigger();
  Settle();
  QWidget* about = nullptr;
  for (QWidget* w : windows())
    if (w->isVisible() && w->windowTitle() == "Callvane for Logger32") about = w;
  ASSERT_NE(about, nullptr);
  std::string texts;
  // The separator keeps the end of one label and the start of the next from forming a match
  // together.
  for (QLabel* l : about->findChildren<QLabel*>()) texts += l->text().toStdString() + "|";
  EXPECT_NE(texts.find("Callvane for Logger32 ver. " + ProgramVersion()), std::string::npos) << texts;
  EXPECT_NE(texts.find("Send Email"), std::string::npos);
  EXPECT_NE(texts.find("Click Here"), std::string::npos);
  // The user's close reaches the About window's presenter, which closes it.
  about->close();
  // The window is hidden through its presenter, so the test waits for the result instead of
  // reading it at once.
  ASSERT_TRUE(QtWaitFor([&] { return !about->isVisible(); }));
  // Closing the About window must not end the program.
  EXPECT_TRUE(program->application().main.loaded());
}

}  // namespace
}  // namespace callvane::test
