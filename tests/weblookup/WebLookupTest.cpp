/*
 * Drives the web lookup with fake browser, transfer, windows and dialogs on virtual time, and
 * judges it by the Lookup.dat record it leaves, the state flags and the recorded calls. A test
 * fills the fakes with pages or replies, sets the window and login state, then calls Lookup, which
 * goes through the hook in app.subsystems and runs the loop until it is idle. The login tests
 * replace the fixed pages by a responder that plays a site with a session. Unanswered lookups stay
 * open until the 45 s timeout, with DoingLookup still set.
 */
#include "weblookup/WebLookup.h"

#include <gtest/gtest.h>

#include <string>

#include "app/Application.h"
#include "link/ResultRecord.h"
#include "platform/headless/HeadlessFormView.h"
#include "support/TempDir.h"
#include "support/TestPlatform.h"
#include "weblookup/StationPages.h"

namespace callvane::test {
namespace {

using namespace std::chrono_literals;

// Expected from the browser's document, where text is put in capitals. Detail cells are reduced:
// Extra becomes E, NA-001 loses the text of its span, and Yes or No becomes Y or N.
const char* const kUsaRecordA =
    "ZZ9ZZZ|JOHN Q|PUBLIC|1 MAIN ST|ANYTOWN|CT|06111|USA|E|KA1ABC|HARTFORD|FN31PR|41.714775|-72.727260|"
    "Not Available|HTTP://ZZ9ZZZ.EXAMPLE/|DIRECT ONLY||NA-001|Y|N|Y\r\n";
// Expected from the fetched source: the same 22 fields, with the page's own case kept.
const char* const kUsaRecordB =
    "ZZ9ZZZ|John Q|Public|1 Main St|Anytown|CT|06111|USA|E|KA1ABC|Hartford|FN31pr|41.714775|-72.727260|"
    "Not Available|http://zz9zzz.example/|Direct only||NA-001|Y|N|Y\r\n";

// Pages of a site that is not logged in: the call data with a login form.
std::string LoginPage(const std::string& extra = "") {
  // The two call-data markers enclose nothing, so a lookup that accepts this page ends with a
  // record of empty fields instead of waiting for the timeout.
  return "<a href=\"/login\">Login</a>" + extra +
         "<form action=\"/login\"><input name=\"username\"><input name=\"password\"></form>" +
         "<!-- begin calldata --><!-- end calldata -->";
}
const std::string kAskAgain = "<p>Please enter your QRZ ID and password</p>";
const std::string kSuccess = "<p>Login Success!</p><!-- begin calldata --><!-- end calldata -->";

class WebLookupTest : public ::testing::Test {
 protected:
  // Attach comes first, then two hooks are set to counters, so the tests can see an update check
  // or credentials panel being asked for without running one. Lookups start from a shown window,
  // browser version 11 and a password whose & must be escaped when posted.
  WebLookupTest() {
    web.Attach();
    app.subsystems.CheckforUpdate = [this] { ++update_checks; };
    app.subsystems.mnuSetUsernameandPassword_Click = [this] { ++credential_panels; };
    app.main.Form_Load();
    p.loop.doEvents();  // the blank page of start-up
    logger32 = p.windows.createWindow("Logger32", [](auto...) { return std::intptr_t{0}; });
    app.state.LookupType = "HTTP";
    app.state.WindowVisibilityState = "Visible";
    app.state.BrowserMajorVersion = 11;
    app.state.UserName = "ME";
    app.state.UserPassword = "s3cret&pw";
  }

  std::string Url(const std::string& call = "ZZ9ZZZ") const { return app.config.WebBase + "/db/" + call; }

  void Lookup(std::string call = "ZZ9ZZZ") {
    app.state.SearchString = call;
    Subsystems::Call(app.subsystems.WebLookup2, app.state.SearchString);
    p.loop.doEvents();
  }

  std::string Record() const { return ReadFile(dir / "Lookup.dat"); }

  TempDir dir;
  TestPlatform p;
  Platform platform = p.platform();
  HeadlessFormView<MainControl> view;
  Application app{platform, dir.path(), view};
  ResultRecord record{app.state, app.log, p.windows, dir.path()};
  WebLookup web{app,
                p.browser,
                p.inet,
                {[this](std::string_view v) { record.LogRecordAppend(v); },
                 [this](std::string_view tag) { return record.HandOffRecord(tag); }}};
  WindowHandle logger32 = 0;
  int update_checks = 0;
  int credential_panels = 0;
};

TEST_F(WebLookupTest, WindowShownReadsTheBrowserDocument) {
  p.browser.pages[Url()] = StationPage{}.Build(true);
  Lookup();
  EXPECT_EQ(p.browser.navigations.back(), Url());
  EXPECT_EQ(view.text(MainControl::txtAddress), Url());
  EXPECT_TRUE(p.browser.silent);
  EXPECT_EQ(Record(), kUsaRecordA);
  EXPECT_FALSE(app.state.DoingLookup);
  EXPECT_TRUE(web.LookupHandedOff);
  EXPECT_EQ(app.state.SearchString, "");
  EXPECT_EQ(app.state.LookupRecord, "");
  EXPECT_EQ(view.text(MainControl::source), "");
  // The timeout must be stopped, or it would fire on a lookup that is already answered.
  EXPECT_FALSE(app.main.Timer1.enabled());
  EXPECT_EQ(p.windows.foreground.back(), logger32);
  EXPECT_EQ(update_checks, 1);
  ASSERT_FALSE(p.windows.posted.empty());
  EXPECT_EQ(p.windows.posted.back().wParam, 20u);
}

TEST_F(WebLookupTest, LaterLookupsWhileLoggedInAreAnsweredToo) {
  app.state.LoggedIn = true;
  p.browser.pages[Url()] = StationPage{}.Build(true);
  StationPage other;
  other.call = "ZZ8ZZZ";
  p.browser.pages[Url("ZZ8ZZZ")] = other.Build(true);
  Lookup();
  EXPECT_EQ(Record(), kUsaRecordA);
  Lookup("ZZ8ZZZ");
  EXPECT_EQ(Record().substr(0, 7), "ZZ8ZZZ|");
  EXPECT_EQ(update_checks, 2);
}

// The test does not set LoggedIn itself; the fetched page shows a Logout link and no login form,
// and it is parsed without the browser.
TEST_F(WebLookupTest, MinimizedAndLoggedInParsesTheSourceWithoutTheBrowser) {
  app.state.WindowMinimized = true;
  p.inet.replies[Url()] = FetchResult{StationPage{}.Build(false), 200, ""};
  const std::size_t navigations = p.browser.navigations.size();
  const auto before = p.loop.now();
  Lookup();
  EXPECT_EQ(p.browser.navigations.size(), navigations);
  EXPECT_EQ(p.loop.now() - before, 500ms);
  EXPECT_EQ(Record(), kUsaRecordB);
  EXPECT_EQ(view.text(MainControl::txtAddress), Url());
  EXPECT_EQ(p.browser.bodyInnerHtml(), "");
  EXPECT_EQ(web.PageSource, "");
}

// The direct fetch returns a login form, so the lookup turns to the browser; with
// HTTPUseExtendedData off it does not try to log in.
TEST_F(WebLookupTest, MinimizedNotLoggedInUsesTheBrowserButParsesOnlyNoResults) {
  app.state.WindowMinimized = true;
  app.state.HTTPUseExtendedData = false;
  p.inet.replies[Url()] = FetchResult{LoginPage(), 200, ""};
  p.browser.pages[Url()] = LoginPage() + StationPage{}.Build(true);
  Lookup();
  EXPECT_EQ(p.browser.navigations.back(), Url());
  EXPECT_TRUE(app.state.DoingLookup);  // call data is read from the browser only while shown
  EXPECT_FALSE(std::filesystem::exists(dir / "Lookup.dat"));

  // The first request is still open. Lookup calls the hook directly, so the second one runs all
  // the same, and its no-results text is accepted from the browser even while minimized.
  p.inet.replies[Url("zz0zz")] = FetchResult{LoginPage(), 200, ""};
  p.browser.pages[Url("zz0zz")] = "<a>Login</a><p>Search for zz0zz produced no results.</p>";
  Lookup("zz0zz");
  EXPECT_EQ(Record(), "zz0zz not found in lookup database|\r\n");
}

TEST_F(WebLookupTest, FailedDirectFetchSendsLogger32ToTheSite) {
  app.log.Debug = true;
  app.state.WindowMinimized = true;
  struct Case {
    const char* name;
    FetchResult reply;
  };
  // A page cut half way holds the call data's start but is no station record.
  const std::string page = StationPage{}.Build(false);
  // The cut reply has status 200, so the status alone does not show the failure; its error text
  // does. The refused one has status 0 and an empty body.
  for (const Case& c :
       {Case{"refused", FetchResult{"", 0, "Connection refused"}},
        Case{"cut", FetchResult{page.substr(0, page.size() / 2), 200, "Transferred a partial file"}}}) {
    SCOPED_TRACE(c.name);
    // Without this, the record of the refused case would satisfy the check of the cut one.
    std::filesystem::remove(dir / "Lookup.dat");
    p.inet.replies[Url()] = c.reply;
    Lookup();
    EXPECT_EQ(Record(), "See QRZ.com for Details|\r\n");
    EXPECT_FALSE(app.state.DoingLookup);
    EXPECT_FALSE(app.main.Timer1.enabled());
    EXPECT_NE(ReadFile(app.log.logPath()).find("mWebLookup2 ERROR!  ->  = " + c.reply.error),
              std::string::npos);
  }
}

TEST_F(WebLookupTest, HiddenWindowProducesNoRecordFromTheBrowser) {
  app.state.WindowVisibilityState = "Invisible";
  p.browser.pages[Url()] = StationPage{}.Build(true);
  Lookup();
  EXPECT_TRUE(app.state.DoingLookup);
  EXPECT_FALSE(std::filesystem::exists(dir / "Lookup.dat"));
}

// A site with a session: the form login or a direct POST of the right password logs in.
class SiteLoginTest : public WebLookupTest {
 protected:
  // The responder answers by address. The login address checks the typed password and turns
  // session on; from then on the call address gives the station instead of the login page, so a
  // lookup gets its data only by going back to the call page after the login.
  SiteLoginTest() {
    p.browser.page_forms = {{app.config.WebBase + "/login", {"username", "password"}}};
    p.browser.responder = [this](const std::string& address) -> std::string {
      if (address == app.config.WebBase + "/login") {
        if (p.browser.field_values["password"] == app.state.UserPassword && accept_logins) {
          session = true;
          return kSuccess;
        }
        return LoginPage(kAskAgain);
      }
      if (address == Url()) {
        if (session) return StationPage{}.Build(true);
        // With expired set, the page also asks for ID and password, and a logged-in lookup answers
        // that with its second login. The plain login page does not lead there.
        return LoginPage(expired ? kAskAgain : "");
      }
      return "";
    };
  }
  // The direct POST of the second login, as the site takes it.
  void AcceptPost() {
    // The password s3cret&pw must arrive as s3cret%26pw; an unescaped & would start a new form
    // field.
    for (const auto& e : p.inet.executed)
      if (e.body == "username=ME&password=s3cret%26pw" && accept_logins) session = true;
  }

  bool session = false;
  bool expired = false;
  bool accept_logins = true;
};

TEST_F(SiteLoginTest, FirstLoginThroughTheFormThenTheLookup) {
  app.log.Debug = true;
  Lookup();
  EXPECT_EQ(p.browser.submits, 1);
  EXPECT_EQ(p.browser.field_values["username"], "ME");
  EXPECT_TRUE(app.state.LoggedIn);
  EXPECT_EQ(Record(), kUsaRecordA);
  // The call page is opened twice: the first visit shows the login form, and after the submit the
  // second one has the station.
  EXPECT_EQ(std::count(p.browser.navigations.begin(), p.browser.navigations.end(), Url()), 2);
  EXPECT_EQ(ReadFile(app.log.logPath()).find("s3cret"), std::string::npos);
}

TEST_F(SiteLoginTest, SecondLoginPostsTheCredentialsThenLooksUpAgain) {
  app.log.Debug = true;
  expired = true;
  app.state.LoggedIn = true;
  // The fake transfer records the POST without reaching the site, so each page request first looks
  // for one. inner holds a copy of the fixture's responder, taken before the assignment replaces
  // it.
  p.browser.responder = [this, inner = p.browser.responder](const std::string& address) {
    AcceptPost();
    return inner(address);
  };
  const auto before = p.loop.now();
  Lookup();
  ASSERT_EQ(p.inet.executed.size(), 1u);
  EXPECT_EQ(p.inet.executed[0].operation, "POST");
  // The POST goes to the call page's address, not to the login form's.
  EXPECT_EQ(p.inet.executed[0].url, Url());
  EXPECT_EQ(p.inet.executed[0].headers, "");
  EXPECT_GE(p.loop.now() - before, 2000ms);
  EXPECT_EQ(Record(), kUsaRecordA);
  EXPECT_TRUE(p.dialogs.boxes.empty());
  const std::string log = ReadFile(app.log.logPath());
  EXPECT_NE(log.find("username=ME&password="), std::string::npos);
  // Searching for s3cret alone catches the password both plain and escaped, as the two forms
  // differ only after it.
  EXPECT_EQ(log.find("s3cret"), std::string::npos);
}

// LoggedIn is set, but the page shows a login form without asking for ID and password again. The
// lookup treats this as a failed login: one box, extended data and LoggedIn off, and no form
// submit.
TEST_F(SiteLoginTest, LoginAskedForAfterSuccessShowsTheFailedBoxOnceThenAnswersWithoutLogin) {
  app.state.LoggedIn = true;
  accept_logins = false;
  Lookup();
  ASSERT_EQ(p.dialogs.boxes.size(), 1u);
  EXPECT_EQ(p.dialogs.boxes[0].text, WebLookup::LoginFailedText());
  EXPECT_EQ(p.dialogs.boxes[0].title, "Error..");
  EXPECT_EQ(p.dialogs.boxes[0].icon, Dialogs::Icon::None);
  EXPECT_FALSE(app.state.HTTPUseExtendedData);
  EXPECT_FALSE(app.state.LoggedIn);
  EXPECT_EQ(p.browser.submits, 0);
  // The request is answered from the page as it shows without a login.
  EXPECT_FALSE(app.state.DoingLookup);
  // The page has markers but no station: 14 empty fields, Not Available, then 7 empty ones.
  EXPECT_EQ(Record(), "||||||||||||||Not Available|||||||\r\n");
  EXPECT_EQ(p.windows.posted.size(), 1u);

  // Extended data is off for the run: the next lookup takes the page as it is, no box.
  std::filesystem::remove(dir / "Lookup.dat");
  Lookup();
  EXPECT_EQ(p.dialogs.boxes.size(), 1u);
  EXPECT_EQ(Record(), "||||||||||||||Not Available|||||||\r\n");
}

// The credentials go only into a form sent to the site that holds both fields.
struct LoginFormCase {
  const char* name;
  std::vector<WebBrowser::Form> forms;
  int submitted;  // index of the form that is sent, -1 for none
};

// WithParamInterface is used because SiteLoginTest already derives from testing::Test;
// TestWithParam would add a second one.
class SiteLoginFormTest : public SiteLoginTest, public ::testing::WithParamInterface<LoginFormCase> {};

TEST_P(SiteLoginFormTest, FillsOnlyTheSitesOwnLoginForm) {
  app.log.Debug = true;
  p.browser.page_forms = GetParam().forms;
  // The table writes the site's own forms as paths, completed here because WebBase belongs to the
  // fixture's app. Foreign addresses are left alone.
  for (auto& form : p.browser.page_forms)
    if (form.action.rfind("/", 0) == 0) form.action = app.config.WebBase + form.action;
  Lookup();
  if (GetParam().submitted < 0) {
    EXPECT_EQ(p.browser.submits, 0);
    EXPECT_NE(ReadFile(app.log.logPath()).find("on the page; not logged in"), std::string::npos);
    // The request is answered from the page as it shows.
    EXPECT_FALSE(app.state.DoingLookup);
    EXPECT_EQ(Record(), "||||||||||||||Not Available|||||||\r\n");
  } else {
    EXPECT_EQ(p.browser.submits, 1);
    EXPECT_EQ(p.browser.navigations[p.browser.navigations.size() - 2],
              p.browser.page_forms[static_cast<std::size_t>(GetParam().submitted)].action);
    EXPECT_EQ(p.browser.field_values["password"], "s3cret&pw");
    EXPECT_EQ(Record(), kUsaRecordA);
  }
  for (const std::string& address : p.browser.navigations)
    EXPECT_TRUE(address == "about:blank" || address.rfind(app.config.WebBase, 0) == 0) << address;
}

const std::vector<std::string> kBoth = {"username", "password"};

// The expected index counts from 0 in the form list: with the foreign form first, the site's own
// is number 1. SiteFormWithoutPassword is on the site but lacks a field, so nothing is sent.
INSTANTIATE_TEST_SUITE_P(
    Forms, SiteLoginFormTest,
    ::testing::Values(
        LoginFormCase{"SiteForm", {{"/login", kBoth}}, 0},
        LoginFormCase{"ForeignFormFirst", {{"https://collector.example/steal", kBoth}, {"/login", kBoth}}, 1},
        LoginFormCase{"OnlyAForeignForm", {{"https://collector.example/login", kBoth}}, -1},
        LoginFormCase{"SameHostOtherScheme", {{"ftp://www.qrz.com/login", kBoth}}, -1},
        LoginFormCase{"SiteNameAsUserPart", {{"https://www.qrz.com@collector.example/login", kBoth}}, -1},
        LoginFormCase{"SiteFormWithoutPassword", {{"/search", {"username", "q"}}}, -1},
        LoginFormCase{"SearchFormFirst", {{"/search", {"q"}}, {"/login", kBoth}}, 1},
        LoginFormCase{"NoForm", {}, -1}),
    [](const ::testing::TestParamInfo<LoginFormCase>& info) { return std::string(info.param.name); });

// The site answers each attempt by asking again, so the count per lookup is what ends the loop.
// After that extended data goes off and the page is taken as it is, which is why a record exists.
TEST_F(SiteLoginTest, WrongPasswordIsGivenUpAfterTheBoundAndTheLookupEnds) {
  accept_logins = false;
  Lookup();
  EXPECT_EQ(web.LoginsThisLookup, WebLookup::kMaxLoginsPerLookup);
  ASSERT_EQ(p.dialogs.boxes.size(), 1u);
  EXPECT_EQ(p.dialogs.boxes[0].text, WebLookup::LoginGivenUpText("QRZ.com"));
  EXPECT_FALSE(app.state.HTTPUseExtendedData);
  EXPECT_FALSE(app.state.DoingLookup);
  EXPECT_TRUE(std::filesystem::exists(dir / "Lookup.dat"));
}

// Not Set counts as a missing user name: the panel opens once and no login is sent, yet the
// request ends instead of waiting for the user.
TEST_F(SiteLoginTest, NoUserNameOpensTheCredentialsPanelAndTakesThePage) {
  app.state.UserName = "Not Set";
  Lookup();
  EXPECT_EQ(credential_panels, 1);
  EXPECT_EQ(p.browser.submits, 0);
  EXPECT_FALSE(app.state.DoingLookup);
}

TEST_F(WebLookupTest, PageWithoutMarkersEndsInTheTimeoutAndTheProgramCloses) {
  // This page has no call-data marker, no-results text or list of matches, so nothing ends the
  // lookup before the timer.
  p.browser.pages[Url()] = "<html>a page about something else</html>";
  Lookup();
  EXPECT_TRUE(app.state.DoingLookup);
  p.loop.advance(45000ms);
  ASSERT_EQ(p.dialogs.boxes.size(), 1u);
  EXPECT_EQ(p.dialogs.boxes[0].text, "I waited 45 seconds and recieved nothing from QRZ. ");
  EXPECT_EQ(p.dialogs.boxes[0].title, "Callvane");
  EXPECT_EQ(p.dialogs.boxes[0].icon, Dialogs::Icon::Information);
  EXPECT_FALSE(app.state.DoingLookup);
  EXPECT_FALSE(app.forms.contains(app.main));
  EXPECT_TRUE(p.loop.quitting());
}

// The request ends unanswered; the lookup is closed so that the next request is taken.
TEST_F(WebLookupTest, RecordThatCannotBeWrittenEndsTheLookup) {
  // The folder missing is not created, so the record cannot be written. nowhere is declared before
  // blocked because the callbacks refer to it.
  ResultRecord nowhere{app.state, app.log, p.windows, dir / "missing"};
  WebLookup blocked{app,
                    p.browser,
                    p.inet,
                    {[&](std::string_view v) { nowhere.LogRecordAppend(v); },
                     [&](std::string_view tag) { return nowhere.HandOffRecord(tag); }}};
  // Attaching again makes the hooks point at blocked instead of the fixture's web.
  blocked.Attach();
  p.browser.pages[Url()] = StationPage{}.Build(true);
  Lookup();
  EXPECT_FALSE(app.state.DoingLookup);
  EXPECT_FALSE(blocked.LookupHandedOff);
  EXPECT_EQ(update_checks, 0);
}

TEST_F(WebLookupTest, ListOfMatchesShownInTheBrowserSendsLogger32ToTheSite) {
  p.browser.pages[Url("ZZMULTI")] = "<p class=\"multi\">Several call signs match</p><ul><li>ZZ9ZZZ</li></ul>";
  Lookup("ZZMULTI");
  EXPECT_EQ(Record(), "See QRZ.com for Details|\r\n");
  EXPECT_FALSE(app.state.DoingLookup);
  EXPECT_FALSE(app.main.Timer1.enabled());
}

// The first lookup stops Timer1, so the second must start it again; otherwise a page without an
// answer would leave the request open for good.
TEST_F(WebLookupTest, EveryLookupHasItsTimeout) {
  p.browser.pages[Url()] = StationPage{}.Build(true);
  Lookup();
  EXPECT_EQ(Record(), kUsaRecordA);
  EXPECT_FALSE(app.main.Timer1.enabled());
  // The second lookup of the run meets a page that never answers.
  p.browser.pages[Url("ZZ8ZZZ")] = "<html>a page about something else</html>";
  Lookup("ZZ8ZZZ");
  EXPECT_TRUE(app.main.Timer1.enabled());
  p.loop.advance(45000ms);
  ASSERT_EQ(p.dialogs.boxes.size(), 1u);
  EXPECT_EQ(p.dialogs.boxes[0].text, WebLookup::kTimeoutText);
}

// Raising Logger32's window is refused on Linux and allowed on Windows: either way a found
// window lets the lookup finish with the update check.
class Logger32FocusTest : public WebLookupTest, public ::testing::WithParamInterface<bool> {};

TEST_P(Logger32FocusTest, FoundWindowCountsAsDone) {
  p.windows.can_raise = GetParam();
  app.log.Debug = true;
  p.browser.pages[Url()] = StationPage{}.Build(true);
  Lookup();
  // The fake lists the attempt even when it refuses it, so both cases see the window here.
  EXPECT_EQ(p.windows.foreground.back(), logger32);
  EXPECT_EQ(update_checks, 1);
  EXPECT_NE(ReadFile(app.log.logPath()).find("HandleHTTP --Lookup Complete -> "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Platforms, Logger32FocusTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Raised" : "Refused");
                         });

// The record is written with or without the window; only the update check depends on finding it.
TEST_F(WebLookupTest, WithoutLogger32TheUpdateCheckIsSkipped) {
  p.windows.destroyWindow(logger32);
  p.browser.pages[Url()] = StationPage{}.Build(true);
  Lookup();
  EXPECT_EQ(Record(), kUsaRecordA);
  EXPECT_EQ(update_checks, 0);
}

TEST_F(WebLookupTest, SetupPanelUpSkipsTheUpdateCheck) {
  app.state.SettingPassword = true;
  p.browser.pages[Url()] = StationPage{}.Build(true);
  Lookup();
  EXPECT_EQ(update_checks, 0);
}

TEST_F(WebLookupTest, BrowserBefore10UsesTheFirstParserWithTheSameRecord) {
  app.log.Debug = true;
  app.state.BrowserMajorVersion = 9;
  p.browser.pages[Url()] = StationPage{}.Build(true);
  Lookup();
  EXPECT_EQ(Record(), kUsaRecordA);
  // Both parsers give the same record, so the log is what shows which one ran.
  EXPECT_NE(ReadFile(app.log.logPath()).find("HandleHTTP Browser < 10  ->  = 9"), std::string::npos);
}

// The page satisfies two result checks; a single posted message shows that the request was not
// handed off again for the second.
TEST_F(WebLookupTest, PageWithBothResultMarkersIsHandedOffOnce) {
  p.browser.pages[Url()] = "x produced no results." + StationPage{}.Build(true);
  Lookup();
  EXPECT_EQ(p.windows.posted.size(), 1u);
}

TEST_F(WebLookupTest, NavigationBar) {
  p.browser.pages[Url()] = "<p>page</p>";
  Lookup();
  view.setText(MainControl::txtAddress, "http://elsewhere.example/");
  // The change handler undoes the typed address by putting the call page's address back, so Go
  // then opens that page and not the typed one.
  web.txtAddress_Change();
  EXPECT_EQ(view.text(MainControl::txtAddress), Url());
  web.cmdGo_Click();
  EXPECT_EQ(p.browser.navigations.back(), Url());
  web.cmdStop_Click();
  EXPECT_EQ(p.browser.stops, 1);
  const std::size_t before = p.browser.navigations.size();
  web.cmdRefresh_Click();
  EXPECT_EQ(p.browser.navigations.size(), before + 1);
  web.cmdBack_Click();
  web.cmdForward_Click();
  EXPECT_TRUE(p.browser.onNewWindow());
}

}  // namespace
}  // namespace callvane::test
