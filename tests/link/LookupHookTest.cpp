/*
 * Exercises the lookup hook that sits on the main window's procedure, using an in-memory window
 * system, a headless view and a browser that records where it was sent. A caller spells a call
 * sign one character per message (wParam 1), then asks for the lookup (wParam 2); the characters
 * gather in app.state.SearchString until then. The tests check which messages the hook consumes,
 * which it refuses while a lookup is under way, and which fall through to the procedure below it.
 * Minimize, restore and show or hide messages are covered too, as their effect depends on the
 * lookup type.
 */
#include "link/LookupHook.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/Application.h"
#include "platform/headless/HeadlessFormView.h"
#include "support/TempDir.h"
#include "support/TestPlatform.h"

namespace callvane::test {
namespace {

// The shell loaded as at start-up, with the hook wired in and a recording procedure
// standing as the main window's previous procedure.
class LookupHookTest : public ::testing::Test {
 protected:
  // One message as it arrived at the procedure under the hook. Tests compare it with what was sent
  // to show that nothing was altered on the way.
  struct Call {
    std::uint32_t msg;
    std::uintptr_t wParam;
    std::intptr_t lParam;
  };

  // The recorders are assigned after Wire so that they are what remains in the subsystems when the
  // form loads and when requests come in. No lookup then leaves the test, and `calls` shows the
  // order of the steps.
  LookupHookTest() {
    hook.Wire(app.subsystems);
    app.subsystems.initialize = [this] { calls.push_back("initialize"); };
    app.subsystems.XMLweblookup = [this](std::string& call) { calls.push_back("XMLweblookup " + call); };
    app.subsystems.WebLookup2 = [this](std::string& call) { calls.push_back("WebLookup2 " + call); };
    app.subsystems.CloseExtended = [this] { calls.push_back("CloseExtended"); };
    // An ASSERT macro returns from its function, which a constructor does not allow, so a failed
    // load is only recorded here and the set-up goes on.
    EXPECT_EQ(app.main.Form_Load(), MainWindow::LoadResult::Loaded);
    tp.loop.doEvents();
    // Put a recording procedure under the hook.
    hook.Unhook();
    // This must stand between Unhook and Hook. Set while hooked, it would replace the hook itself;
    // set before Hook, it becomes the procedure the hook passes messages on to.
    tp.windows.setWindowProc(window(),
                             [this](WindowHandle, std::uint32_t m, std::uintptr_t w, std::intptr_t l) {
                               previous.push_back({m, w, l});
                               // Read when a message arrives, so a test can change previous_result
                               // at any time after set-up.
                               return previous_result;
                             });
    hook.Hook();
    // Drops whatever loading recorded, so a test sees only the calls it caused itself.
    calls.clear();
  }

  WindowHandle window() const { return app.state.MainWindowHandle; }
  std::uint32_t request() const { return app.state.LookupRequestMessage; }
  // Runs the window procedure before returning, so its result and effects can be checked at once.
  // Posted messages need tp.loop.doEvents() first.
  std::intptr_t Send(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam = 0) {
    return tp.windows.sendMessage(window(), msg, wParam, lParam);
  }
  void SendCall(const std::string& call) {
    // The unsigned char matters: a plain char may be signed, and a code such as 0xE9 would then be
    // sent as a negative lParam, which the hook ignores.
    for (unsigned char c : call) Send(request(), 1, c);
  }
  std::string Log() const { return ReadFile(home / "CallvaneDebugLog.txt"); }

  // Members are built in this order and destroyed in reverse: home, platform and view must exist
  // before app is given them, and app before the hook.
  TempDir home;
  TestPlatform tp;
  Platform platform = tp.platform();
  HeadlessFormView<MainControl> view;
  Application app{platform, home.path(), view};
  LookupHook hook{app};
  std::vector<std::string> calls;
  std::vector<Call> previous;
  std::intptr_t previous_result = 0;
};

TEST_F(LookupHookTest, StartUpHooksTheWindowAndRegistersTheRequestMessage) {
  EXPECT_GE(request(), kFirstRegisteredMessage);
  // Registering the same name again yields the same number, which is how separate programs agree
  // on the message.
  EXPECT_EQ(request(), tp.windows.registerWindowMessage("InternetCallsignLookup"));
  EXPECT_EQ(Send(0x0400, 0, 0), previous_result);
  ASSERT_EQ(previous.size(), 1u);
}

TEST_F(LookupHookTest, PostedCharactersArriveInOrderAndTheLookupGetsThem) {
  app.state.LookupType = "XML";
  // 90, 90, 57, 90 are the codes of "ZZ9Z". Nothing is handled until doEvents runs, so the
  // expected call sign also proves the order of delivery.
  for (int code : {90, 90, 57, 90}) tp.windows.postMessage(window(), request(), 1, code);
  tp.windows.postMessage(window(), request(), 2, 0);
  tp.loop.doEvents();
  EXPECT_EQ(calls, (std::vector<std::string>{"initialize", "XMLweblookup ZZ9Z"}));
  EXPECT_TRUE(previous.empty());
}

TEST_F(LookupHookTest, CharactersAreWindows1252Codes) {
  SendCall("F");
  Send(request(), 1, 0xE9);
  // 0x80 tells Windows-1252 from Latin-1: here it is the euro sign, there a control character.
  // SearchString holds UTF-8, so one code may become one, two or three bytes.
  Send(request(), 1, 0x80);
  EXPECT_EQ(app.state.SearchString, "F\xC3\xA9\xE2\x82\xAC");  // "Fé€"
}

TEST_F(LookupHookTest, HttpLookupClearsThePageHidesTheLabelsAndStartsTheWebLookup) {
  app.state.LookupType = "HTTP";
  // Both labels are shown first; otherwise finding them hidden at the end would prove nothing.
  view.setVisible(MainControl::lbllabel1, true);
  view.setVisible(MainControl::lblLookupCallsign, true);
  tp.browser.navigations.clear();
  SendCall("ZZ9Z");
  EXPECT_EQ(Send(request(), 2), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"initialize", "WebLookup2 ZZ9Z"}));
  EXPECT_EQ(tp.browser.navigations, std::vector<std::string>{"about:blank"});
  EXPECT_FALSE(view.isVisible(MainControl::lbllabel1));
  EXPECT_FALSE(view.isVisible(MainControl::lblLookupCallsign));
}

TEST_F(LookupHookTest, LookupGetsTheCallSignByReference) {
  app.state.LookupType = "XML";
  // Emptying the argument must empty app.state.SearchString as well, which a lookup given a copy
  // could not do.
  app.subsystems.XMLweblookup = [](std::string& call) { call.clear(); };
  SendCall("ZZ9Z");
  Send(request(), 2);
  EXPECT_EQ(app.state.SearchString, "");
}

TEST_F(LookupHookTest, NotSetStartsNothingAndKeepsTheCharacters) {
  app.state.LookupType = "Not Set";
  SendCall("ZZ");
  // The request is consumed, but not even initialize runs. As SearchString is not cleared, "ZZ"
  // before and "9Z" after join to "ZZ9Z".
  EXPECT_EQ(Send(request(), 2), 0);
  SendCall("9Z");
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(app.state.SearchString, "ZZ9Z");
}

TEST_F(LookupHookTest, EmptySearchStringIsLookedUpLikeAnyOther) {
  app.state.LookupType = "XML";
  Send(request(), 2);
  // The trailing blank is the recorder's prefix followed by an empty call sign: the hook does not
  // filter out empty requests.
  EXPECT_EQ(calls, (std::vector<std::string>{"initialize", "XMLweblookup "}));
}

// A request while a lookup runs is dropped; the only reaction is the lookup-timeout timer.
TEST_F(LookupHookTest, RequestsDuringALookupOnlyEnableTheTimeout) {
  struct Case {
    std::uintptr_t wParam;
    const char* label;
  };
  for (const Case& c : {Case{1, "mHamCallHookCase1 DoingLookupExit  -> "},
                        Case{2, "mHamCallHookCase2 DoingLookupExit  -> "}}) {
    SCOPED_TRACE(c.wParam);
    // Switched off in each round, so that finding it enabled afterwards is the work of this
    // round's request.
    app.main.Timer1.setEnabled(false);
    app.log.Debug = true;
    app.state.LookupType = "XML";
    app.state.SearchString = "ZZ9";
    app.state.DoingLookup = true;
    // For wParam 1 the 'Z' would make "ZZ9Z" if it were accepted; the unchanged "ZZ9" below shows
    // that it was dropped.
    EXPECT_EQ(Send(request(), c.wParam, 'Z'), 0);
    EXPECT_EQ(app.state.SearchString, "ZZ9");
    EXPECT_TRUE(app.main.Timer1.enabled());
    EXPECT_TRUE(calls.empty());
    EXPECT_NE(Log().find(std::string(c.label) + " = True"), std::string::npos);
  }
}

// initialize may wait for the user's credentials, pumping events before any lookup has set
// DoingLookup: Logger32's next request arriving then is refused as during a lookup, not merged.
TEST_F(LookupHookTest, RequestsWhileInitializeWaitsAreRefused) {
  app.state.LookupType = "XML";
  app.log.Debug = true;
  app.subsystems.initialize = [this] {
    calls.push_back("initialize");
    for (int code : {'8', 'A', 'B'}) tp.windows.postMessage(window(), request(), 1, code);
    tp.windows.postMessage(window(), request(), 2, 0);
    tp.loop.doEvents();
  };
  SendCall("ZZ9Z");
  Send(request(), 2);
  tp.loop.doEvents();
  EXPECT_EQ(calls, (std::vector<std::string>{"initialize", "XMLweblookup ZZ9Z"}));
  EXPECT_TRUE(app.main.Timer1.enabled());
  EXPECT_NE(Log().find("mHamCallHookCase1 DoingLookupExit  ->  = True"), std::string::npos);
  EXPECT_NE(Log().find("mHamCallHookCase2 DoingLookupExit  ->  = True"), std::string::npos);
  // Once initialize is over, requests are taken again.
  app.main.Timer1.setEnabled(false);
  app.subsystems.initialize = [this] { calls.push_back("initialize"); };
  calls.clear();
  // The recording lookup leaves the call sign in place; without this the next one would read
  // "ZZ9ZZZ8AB".
  app.state.SearchString.clear();
  SendCall("ZZ8AB");
  Send(request(), 2);
  EXPECT_EQ(calls, (std::vector<std::string>{"initialize", "XMLweblookup ZZ8AB"}));
}

// A call sign is short: a flood of characters keeps the first 64, logged once per call sign.
TEST_F(LookupHookTest, CharactersBeyondTheBoundAreIgnoredAndLoggedOnce) {
  struct Case {
    unsigned char code;
    std::string as_text;
  };
  // The second case shows that the bound counts characters, not bytes: 64 times 'A' is 64 bytes,
  // 64 times 0xE9 is 128 bytes of UTF-8.
  for (const Case& c : {Case{'A', "A"}, Case{0xE9, "\xC3\xA9"}}) {
    SCOPED_TRACE(c.as_text);
    app.state.SearchString.clear();
    // A fresh log per round keeps the counts apart. The second round must again log one refusal,
    // so starting a new call sign makes the notice available again.
    std::filesystem::remove(home / "CallvaneDebugLog.txt");
    app.log.Debug = true;
    for (int i = 0; i < 1000; ++i) Send(request(), 1, c.code);
    std::string expected;
    for (std::size_t i = 0; i < LookupHook::kMaxCallSignCharacters; ++i) expected += c.as_text;
    EXPECT_EQ(app.state.SearchString, expected);
    const std::string log = Log();
    std::size_t lines = 0, told = 0;
    for (auto at = log.find("SearchStringfromL32"); at != std::string::npos;
         at = log.find("SearchStringfromL32", at + 1))
      ++lines;
    for (auto at = log.find("SearchStringTooLong"); at != std::string::npos;
         at = log.find("SearchStringTooLong", at + 1))
      ++told;
    // Each accepted character logs one line, 64 in all; the other 936 of the 1000 share a single
    // notice.
    EXPECT_EQ(lines, LookupHook::kMaxCallSignCharacters);
    EXPECT_EQ(told, 1u);
  }
}

// Requests the hook takes but does nothing with: never passed on, nothing changes.
TEST_F(LookupHookTest, OtherRequestsAreSwallowed) {
  struct Case {
    std::uintptr_t wParam;
    std::intptr_t lParam;
  };
  app.state.LookupType = "XML";
  app.state.SearchString = "ZZ";
  // The first three have a wParam that is neither 1 nor 2. The others carry codes outside one
  // byte: 0x10041 would turn into 'A' (0x41) if the value were cut to its low bits instead of
  // being refused.
  for (const Case& c :
       {Case{3, 'Z'}, Case{0, 'Z'}, Case{20, 0}, Case{1, 256}, Case{1, -1}, Case{1, 0x10041}}) {
    SCOPED_TRACE(testing::Message() << c.wParam << "," << c.lParam);
    EXPECT_EQ(Send(request(), c.wParam, c.lParam), 0);
  }
  EXPECT_EQ(app.state.SearchString, "ZZ");
  EXPECT_TRUE(previous.empty());
  EXPECT_TRUE(calls.empty());
  // Unlike a request refused during a lookup, an unknown one does not start the timeout.
  EXPECT_FALSE(app.main.Timer1.enabled());
}

TEST_F(LookupHookTest, UnhandledMessagesReachThePreviousProcedureUnchanged) {
  struct Case {
    std::uint32_t msg;
    std::uintptr_t wParam;
    std::intptr_t lParam;
  };
  // The system commands with extra low bits show that the hook compares the whole wParam:
  // SC_MINIMIZE | 2 is passed on, not treated as a minimize. 0xC0FF lies in the range of
  // registered messages, so being in that range is not enough to be taken for a request.
  const Case cases[] = {
      {WM_SYSCOMMAND, SC_MAXIMIZE, 0},
      {WM_SYSCOMMAND, SC_CLOSE, 0},
      {WM_SYSCOMMAND, SC_MINIMIZE | 2, 7},
      {WM_SYSCOMMAND, SC_RESTORE | 1, 0},
      {0x0400, 17, -5},
      {0xC0FF, 1, 'Z'},
  };
  // Not zero, because zero is what the hook returns for messages it consumes itself.
  previous_result = 0x12345678;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.msg << "," << c.wParam);
    previous.clear();
    EXPECT_EQ(Send(c.msg, c.wParam, c.lParam), 0x12345678);
    ASSERT_EQ(previous.size(), 1u);
    EXPECT_EQ(previous[0].msg, c.msg);
    EXPECT_EQ(previous[0].wParam, c.wParam);
    EXPECT_EQ(previous[0].lParam, c.lParam);
  }
  EXPECT_TRUE(app.state.SearchString.empty());
}

TEST_F(LookupHookTest, HttpMinimizeStoresTheStateAndDropsTopmost) {
  app.state.LookupType = "HTTP";
  app.log.Debug = true;
  app.state.LookupCall = "ZZ9Z";
  view.setWindowState(WindowState::Normal);
  view.setWindowGeometry({150, 300, 9000, 6000});
  // Starts topmost with an empty rectangle, so the pixel rectangle checked below must come from
  // the hook's own call. Geometry is in twips, 15 to a pixel: 150, 300, 9000, 6000 become 10, 20,
  // 600, 400.
  view.setTopMost(true, {});
  EXPECT_EQ(Send(WM_SYSCOMMAND, SC_MINIMIZE), 0);
  EXPECT_TRUE(previous.empty());
  EXPECT_EQ(app.settings.ReadIniValue("HTTPWindowStateMinimize", ""), "1");
  EXPECT_EQ(view.windowState(), WindowState::Minimized);
  EXPECT_FALSE(view.topMost());
  EXPECT_EQ(view.lastTopMostPixels(), (Rect{10, 20, 600, 400}));
  EXPECT_TRUE(app.state.WindowMinimized);
  const std::string log = Log();
  EXPECT_NE(log.find("mHamCallHookWndProc WindowMinimized  ->  = Form is minimized"), std::string::npos);
  EXPECT_NE(log.find("mHamCallHookWndProc WindowMinimized LookupCall  ->  = ZZ9Z"), std::string::npos);
}

TEST_F(LookupHookTest, OtherMinimizeOnlyMinimizes) {
  app.state.LookupType = "XML";
  view.setWindowState(WindowState::Normal);
  app.state.WindowMinimized = false;
  EXPECT_EQ(Send(WM_SYSCOMMAND, SC_MINIMIZE), 0);
  EXPECT_EQ(view.windowState(), WindowState::Minimized);
  EXPECT_FALSE(app.state.WindowMinimized);
  // Getting the default "none" back shows that the key was not written: only the HTTP type stores
  // its window state.
  EXPECT_EQ(app.settings.ReadIniValue("HTTPWindowStateMinimize", "none"), "none");
  EXPECT_TRUE(previous.empty());
}

TEST_F(LookupHookTest, HttpRestorePlacesTheBrowserWindowFromTheSettings) {
  app.state.LookupType = "HTTP";
  app.log.Debug = true;
  app.settings.WriteIniValue("HTTPTop", "300");
  app.settings.WriteIniValue("HTTPLeft", "151");
  // Text that is no number counts as 0 and does not fall back to the default as an empty value
  // does, hence the height of 0 below.
  app.settings.WriteIniValue("HTTPHeight", "junk");
  app.settings.WriteIniValue("HTTPWidth", "");  // empty: the default applies
  view.setWindowState(WindowState::Minimized);
  view.setBorderStyle(BorderStyle::FixedSingle);
  app.state.WindowMinimized = true;
  tp.browser.navigations.clear();
  EXPECT_EQ(Send(WM_SYSCOMMAND, SC_RESTORE), 0);
  EXPECT_TRUE(previous.empty());
  EXPECT_EQ(view.windowState(), WindowState::Normal);
  EXPECT_EQ(app.settings.ReadIniValue("HTTPWindowStateRestore", ""), "0");
  // The order is left, top, width, height, while the settings above are written top first.
  EXPECT_EQ(view.windowGeometry(), (Rect{151, 300, 11000, 0}));
  EXPECT_TRUE(view.topMost());
  EXPECT_EQ(view.lastTopMostPixels(), (Rect{10, 20, 733, 0}));  // 151/15 = 10.07, 11000/15 = 733.3
  EXPECT_EQ(view.borderStyle(), BorderStyle::Sizable);
  EXPECT_TRUE(view.windowVisible());
  EXPECT_FALSE(app.state.WindowMinimized);
  EXPECT_TRUE(tp.browser.navigations.empty()) << "no call sign yet, no page";
  const std::string log = Log();
  for (const char* line : {"WndProc Restore HTTP  ->Top of Routine  = \r\n", "->HTTPTopLocation=  = 300\r\n",
                           "->HTTPLeftLocation=  = 151\r\n", "->HTTPWindowHeight=  = 0\r\n",
                           "->HTTPWindowWidth=  = 11000\r\n", "WindowRestored  ->  = Form is Restored\r\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(LookupHookTest, HttpRestoreShowsTheLastCallSignsPageAgain) {
  app.state.LookupType = "HTTP";
  app.config.WebBase = "http://127.0.0.1:9";
  // With a call sign remembered, restoring loads its page again, built from WebBase, "/db/" and
  // the call sign.
  app.state.LookupCall = "ZZ9Z";
  view.setWindowState(WindowState::Minimized);
  tp.browser.navigations.clear();
  Send(WM_SYSCOMMAND, SC_RESTORE);
  EXPECT_EQ(tp.browser.navigations, std::vector<std::string>{"http://127.0.0.1:9/db/ZZ9Z"});
  EXPECT_TRUE(tp.browser.silent);
  EXPECT_EQ(view.text(MainControl::txtAddress), "http://127.0.0.1:9/db/ZZ9Z");
}

TEST_F(LookupHookTest, OtherRestoreGivesAFixedBorder) {
  app.state.LookupType = "XML";
  // Set so that the missing navigation below is due to the lookup type and not to an empty call
  // sign.
  app.state.LookupCall = "ZZ9Z";
  view.setWindowState(WindowState::Minimized);
  view.setBorderStyle(BorderStyle::Sizable);
  tp.browser.navigations.clear();
  EXPECT_EQ(Send(WM_SYSCOMMAND, SC_RESTORE), 0);
  EXPECT_EQ(view.windowState(), WindowState::Normal);
  EXPECT_EQ(view.borderStyle(), BorderStyle::FixedSingle);
  EXPECT_TRUE(tp.browser.navigations.empty());
  EXPECT_EQ(app.settings.ReadIniValue("HTTPWindowStateRestore", "none"), "none");
}

TEST_F(LookupHookTest, HidingEndsTheLookupCycleEvenMidLookup) {
  app.log.Debug = true;
  app.state.SearchString = "ZZ9";
  // Hiding must clear this flag, or requests after it would still be refused as during a lookup.
  // SearchString and WindowMinimized likewise start with values other than those expected
  // afterwards.
  app.state.DoingLookup = true;
  app.state.ExtendedWindowOpen = true;
  app.state.WindowMinimized = false;
  tp.browser.navigations.clear();
  EXPECT_EQ(Send(WM_SHOWWINDOW, 0), 0);
  EXPECT_EQ(app.state.WindowVisibilityState, "Invisible");
  EXPECT_EQ(app.state.SearchString, "");
  EXPECT_FALSE(app.state.DoingLookup);
  EXPECT_TRUE(app.state.WindowMinimized);
  EXPECT_EQ(tp.browser.navigations, std::vector<std::string>{"about:blank"});
  EXPECT_EQ(calls, std::vector<std::string>{"CloseExtended"});
  EXPECT_NE(Log().find("WM_SHOWWINDOW  ->WindowVisibilityState  = Invisible 0\r\n"), std::string::npos);

  // A non-zero wParam means the window is being shown; this undoes the visibility text and the
  // minimized flag.
  EXPECT_EQ(Send(WM_SHOWWINDOW, 1), 0);
  EXPECT_EQ(app.state.WindowVisibilityState, "Visible");
  EXPECT_FALSE(app.state.WindowMinimized);
  EXPECT_NE(Log().find("WM_SHOWWINDOW  ->WindowVisibilityState  = Visible 1\r\n"), std::string::npos);
  EXPECT_TRUE(previous.empty());
}

TEST_F(LookupHookTest, CharactersAreLoggedWithTheWholeSearchString) {
  app.log.Debug = true;
  SendCall("ZZ");
  EXPECT_NE(Log().find("mHamCallHookCase1 SearchStringfromL32  ->  = ZZ\r\n"), std::string::npos);
}

TEST_F(LookupHookTest, UnhookGivesThePreviousProcedureBackAndMayRunTwice) {
  hook.Unhook();
  // The second call must change nothing: the recorder stays in place and answers with 9 below, and
  // the request is now an ordinary message that adds no character.
  hook.Unhook();
  previous_result = 9;
  EXPECT_EQ(Send(request(), 1, 'Z'), 9);
  EXPECT_EQ(previous.size(), 1u);
  EXPECT_EQ(app.state.SearchString, "");
}

}  // namespace
}  // namespace callvane::test
