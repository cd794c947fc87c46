// The web lookup over real loopback HTTP: the headless browser (libcurl and gumbo) and the
// web session's transfer against the stub site, on virtual time.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "WebSite.h"
#include "app/Application.h"
#include "link/ResultRecord.h"
#include "platform/headless/GumboWebBrowser.h"
#include "platform/headless/HeadlessFormView.h"
#include "platform/headless/WebSession.h"
#include "platform/headless/WebSessionTransfer.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "support/TestPlatform.h"
#include "weblookup/WebLookup.h"

namespace callvane::test {
namespace {

using namespace std::chrono_literals;

// A bar is added only once out holds text, so the first field must not be empty: ZZ9ZZZ, an empty
// field and E give ZZ9ZZZ||E and the line end.
std::string Fields(const std::vector<std::string>& fields) {
  std::string out;
  for (const std::string& f : fields) out += (out.empty() ? "" : "|") + f;
  return out + "\r\n";
}

// The login POST finishes before the lookup goes on, as it does in the 2 s the program waits.
class FinishingTransfer : public WebSessionTransfer {
 public:
  using WebSessionTransfer::WebSessionTransfer;
  // The loop's waits pass in virtual time while the transfer takes real time, so without the join
  // the next page could be requested before the site has seen the POST.
  void execute(const std::string& url, const std::string& operation, const std::string& body,
               const std::string& headers) override {
    WebSessionTransfer::execute(url, operation, body, headers);
    join();
  }
};

// Browser and transfer are built on the same session object, which is how a login made through the
// form also holds for the direct fetch. Members are constructed in declaration order and refer to
// earlier ones, so web, which uses app, browser, transfer and record, comes last.
class WebLookupEndToEndTest : public ::testing::Test {
 protected:
  // The stub's routes are registered before the server starts, and WebBase is then pointed at it.
  // Attach runs before Form_Load and the first doEvents, so the lookup is hooked up before
  // start-up events are handled.
  WebLookupEndToEndTest() {
    qrzstub::StubOptions options;
    options.user = "demo";
    options.password = "demo-password";
    site = std::make_unique<qrzstub::WebSite>(options);
    site->Register(server.server());
    server.start();
    app.config.WebBase = server.base();
    web.Attach();
    app.main.Form_Load();
    p.loop.doEvents();
    p.windows.createWindow("Logger32", [](auto...) { return std::intptr_t{0}; });
    app.state.WindowVisibilityState = "Visible";
    app.state.BrowserMajorVersion = 11;
    app.state.UserName = "demo";
    app.state.UserPassword = "demo-password";
    // Debug logging is on so that the tests can look for login steps in the log and check that the
    // password is absent from it.
    app.log.Debug = true;
  }

  // Runs a lookup to its end (or until nothing more happens).
  void Lookup(std::string call) {
    app.state.SearchString = call;
    Subsystems::Call(app.subsystems.WebLookup2, app.state.SearchString);
    p.loop.doEvents();
  }

  std::string Record() const { return ReadFile(dir / "Lookup.dat"); }
  // A session of its own keeps this request apart from the one under test, so reading the counters
  // does not go through the lookup's login.
  std::string Stats() {
    WebSession plain;
    return plain.request("GET", server.base() + "/stub/web/stats").body;
  }
  void Control(const std::string& what) {
    WebSession plain;
    plain.request("GET", server.base() + "/stub/web/" + what);
  }

  LoopbackServer server;
  std::unique_ptr<qrzstub::WebSite> site;
  TempDir dir;
  TestPlatform p;
  Platform platform = p.platform();
  HeadlessFormView<MainControl> view;
  Application app{platform, dir.path(), view};
  WebSession session;
  GumboWebBrowser browser{p.loop, session};
  FinishingTransfer transfer{p.loop, session};
  ResultRecord record{app.state, app.log, p.windows, dir.path()};
  WebLookup web{app,
                browser,
                transfer,
                {[this](std::string_view v) { record.LogRecordAppend(v); },
                 [this](std::string_view tag) { return record.HandOffRecord(tag); }}};
};

// The two lookups take different routes and it shows in the records: browser text comes out in
// capitals, page source keeps its case. CT 06111 is split into state and ZIP, while London SW1A
// 1AA stays whole and leaves those two fields empty.
TEST_F(WebLookupEndToEndTest, FormLoginThenBrowserLookupThenMinimizedFetchInTheSameSession) {
  Lookup("ZZ9ZZZ");
  EXPECT_EQ(Record(), Fields({"ZZ9ZZZ",
                              "JOHN Q",
                              "PUBLIC",
                              "1 MAIN ST",
                              "ANYTOWN",
                              "CT",
                              "06111",
                              "USA",
                              "E",
                              "",
                              "HARTFORD",
                              "FN31PR",
                              "41.714775",
                              "-72.727260",
                              "Not Available",
                              "HTTP://ZZ9ZZZ.EXAMPLE/",
                              "DIRECT ONLY",
                              "",
                              "",
                              "Y",
                              "N",
                              "Y"}));
  EXPECT_TRUE(app.state.LoggedIn);
  EXPECT_FALSE(app.state.DoingLookup);
  EXPECT_EQ(Stats().substr(0, 24), "logins=1 failed_logins=0");

  // Minimized: the page source comes straight from the site, logged in by the browser's login.
  app.state.WindowMinimized = true;
  // The count must be unchanged after the second lookup, which shows that the browser was not used
  // for it.
  const std::size_t before = p.browser.navigations.size();
  Lookup("ZZ8AB");
  EXPECT_EQ(Record(), Fields({"ZZ8AB",
                              "Jane",
                              "Doe",
                              "10 High Street",
                              "London SW1A 1AA",
                              "",
                              "",
                              "England",
                              "",
                              "",
                              "",
                              "IO91wm",
                              "51.501000",
                              "-0.142000",
                              "",
                              "",
                              "Via bureau",
                              "",
                              "EU-005",
                              "N",
                              "Y",
                              "N"}));
  EXPECT_EQ(p.browser.navigations.size(), before);
  EXPECT_EQ(Stats().substr(0, 8), "logins=1");
  EXPECT_TRUE(p.dialogs.boxes.empty());
  EXPECT_EQ(ReadFile(app.log.logPath()).find("demo-password"), std::string::npos);
}

TEST_F(WebLookupEndToEndTest, NameWithoutSpaceNoResultsAndMultiPages) {
  Lookup("ZZ2XY");
  // A name of one word goes into the last-name field and leaves the first-name field empty.
  EXPECT_EQ(Record().substr(0, 42), "ZZ2XY||PUBLIQUE|5 RUE EXEMPLE|75001 PARIS|");
  Lookup("zz0zz");
  EXPECT_EQ(Record(), "zz0zz not found in lookup database|\r\n");
  // A list of matches sends Logger32 to the site, from the browser and from the page source.
  Lookup("ZZMULTI");
  EXPECT_EQ(Record(), "See QRZ.com for Details|\r\n");
  EXPECT_FALSE(app.state.DoingLookup);
  // Both routes write the same text, so the first record has to go or a leftover file would pass
  // the check.
  std::filesystem::remove(dir / "Lookup.dat");
  app.state.WindowMinimized = true;
  Lookup("ZZMULTI");
  EXPECT_EQ(Record(), "See QRZ.com for Details|\r\n");
}

// The first lookup leaves LoggedIn set, so after expire the program takes the second-login path;
// the site's counter standing at 2 shows that the POST reached it.
TEST_F(WebLookupEndToEndTest, ExpiredSessionLogsInAgainByPost) {
  Lookup("ZZ9ZZZ");
  Control("expire");
  Lookup("ZZ2XY");
  EXPECT_EQ(Record().substr(0, 6), "ZZ2XY|");
  EXPECT_EQ(Stats().substr(0, 8), "logins=2");
  EXPECT_TRUE(p.dialogs.boxes.empty());
  EXPECT_NE(ReadFile(app.log.logPath()).find("2nd Login Sent"), std::string::npos);
  EXPECT_EQ(ReadFile(app.log.logPath()).find("demo-password"), std::string::npos);
}

// Once the box has been shown, HTTPUseExtendedData is off, and the same request and later ones
// accept the page without detail rows.
TEST_F(WebLookupEndToEndTest, LoginLostAfterSuccessShowsTheFailedBoxOnceAndAnswersWithoutLogin) {
  Lookup("ZZ9ZZZ");
  Control("forget");
  Lookup("ZZ8AB");
  ASSERT_EQ(p.dialogs.boxes.size(), 1u);
  EXPECT_EQ(p.dialogs.boxes[0].text, WebLookup::LoginFailedText());
  EXPECT_FALSE(app.state.HTTPUseExtendedData);
  // The page as it shows without a login: the station, no detail rows.
  EXPECT_EQ(Record(),
            "ZZ8AB|JANE|DOE|10 HIGH STREET|LONDON SW1A 1AA|||ENGLAND|||||||Not Available|||||||\r\n");
  EXPECT_FALSE(app.state.DoingLookup);
  // A timer left running would add a second box and quit the loop here.
  p.loop.advance(45000ms);
  EXPECT_EQ(p.dialogs.boxes.size(), 1u);
  EXPECT_FALSE(p.loop.quitting());
  Lookup("ZZ2XY");
  EXPECT_EQ(Record().substr(0, 15), "ZZ2XY||PUBLIQUE");
}

// No login has succeeded yet, so this ends in the given-up text, unlike a login lost after a
// success.
TEST_F(WebLookupEndToEndTest, WrongPasswordIsGivenUpAndTheLookupRunsWithoutLogin) {
  app.state.UserPassword = "wrong";
  Lookup("ZZ9ZZZ");
  ASSERT_EQ(p.dialogs.boxes.size(), 1u);
  EXPECT_EQ(p.dialogs.boxes[0].text, WebLookup::LoginGivenUpText("QRZ.com"));
  EXPECT_FALSE(app.state.DoingLookup);
  // rfind from position 0 tests for a prefix; the fields after the country are left open.
  EXPECT_EQ(Record().rfind("ZZ9ZZZ|JOHN Q|PUBLIC|1 MAIN ST|ANYTOWN|CT|06111|USA|", 0), 0u);
}

TEST_F(WebLookupEndToEndTest, PageWithoutMarkersEndsInTheTimeoutAndTheProgramCloses) {
  app.config.WebBase = server.base() + "/elsewhere";
  Lookup("ZZ9ZZZ");
  // The loop ran out of events without an answer being found, so the request is still open. Only
  // the 45 s timeout ends it, and virtual time lets the test reach that at once.
  EXPECT_TRUE(app.state.DoingLookup);
  p.loop.advance(45000ms);
  ASSERT_EQ(p.dialogs.boxes.size(), 1u);
  EXPECT_EQ(p.dialogs.boxes[0].text, "I waited 45 seconds and recieved nothing from QRZ. ");
  EXPECT_FALSE(app.state.DoingLookup);
  EXPECT_TRUE(p.loop.quitting());
}

}  // namespace
}  // namespace callvane::test
