// The Qt WebEngine browser against the stub web site over loopback: documents, the snapshot the
// page parser reads, the form login, one site session with libcurl, and what a page must not do.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWebEngineView>
#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "WebSite.h"
#include "app/DebugLog.h"
#include "app/ProgramState.h"
#include "gui/web/QtWait.h"
#include "gui/web/WebEngineBrowser.h"
#include "link/ResultRecord.h"
#include "platform/headless/WebSession.h"
#include "support/Fakes.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "support/VirtualEventLoop.h"
#include "weblookup/PageParser.h"

namespace callvane::test {
namespace {

constexpr const char* kUser = "demo";
// The & and = have to be percent-encoded in a form post, so a login that sends them raw fails.
constexpr const char* kPassword = "web&pass=1";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Puts a real browser and a libcurl session in front of a stub site on loopback. The browser is
// built on the session, which is how a login made in one can serve the other. Each
// DocumentComplete is appended to documents, and the tests wait for that list to grow instead of
// sleeping for a fixed time.
class WebEngineBrowserTest : public ::testing::Test {
 protected:
  WebEngineBrowserTest() {
    qrzstub::StubOptions options;
    options.user = kUser;
    options.password = kPassword;
    site = std::make_unique<qrzstub::WebSite>(options);
    site->Register(server.server());
    // The handlers are registered before the server starts. This one counts icon requests, so that
    // a test can show the engine makes none.
    server.server().Get("/favicon.ico", [this](const httplib::Request&, httplib::Response& res) {
      ++icon_requests;
      res.status = 404;
    });
    // The dialogs come first in the script and block it while they are open, so window.open is
    // reached after all three have returned.
    server.server().Get("/pushy", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          "<html><body><p id=\"done\">no</p><script>alert('a'); confirm('b'); prompt('c');"
          "var w = window.open('/db/ZZ8AB', '_blank');"
          "document.getElementById('done').textContent = w ? 'opened' : 'refused';</script></body></html>",
          "text/html");
    });
    server.start();
    browser.onDocumentComplete = [this](const std::string& address) { documents.push_back(address); };
    browser.view()->resize(800, 600);
    browser.view()->show();
  }

  std::string Url(const std::string& path) const { return server.base() + path; }

  // Loads an address and waits for its DocumentComplete, then a while longer for any repeat.
  void Load(const std::string& address) {
    // The count is taken before navigating, so a completion that arrives early still counts as
    // growth.
    const std::size_t before = documents.size();
    browser.navigate(address);
    ASSERT_TRUE(QtWaitFor([&] { return documents.size() > before; })) << address;
    QtSettle();
  }
  // Waits for the next DocumentComplete after something the page does.
  void WaitForDocument(std::size_t before) {
    ASSERT_TRUE(QtWaitFor([&] { return documents.size() > before; }));
    QtSettle();
  }

  // Uses a temporary session, so that reading the counters does not go through the session under
  // test.
  std::string Stats() { return WebSession().request("GET", Url("/stub/web/stats")).body; }

  // The record the browser's page gives through the page parser for a page of the browser.
  std::string Parse(const std::string& call) {
    // The parser context and the record member work on the same state, so the fields appended
    // through the callback end up in the LookupRecord returned below.
    state.LookupCall = call;
    std::string site_name = "QRZ.com";
    PageParserContext ctx{state.LookupRecord, state.LookupCall, site_name, log,
                          [this](std::string_view v) { record.LogRecordAppend(v); }};
    ProcessHttp3(browser.bodyInnerHtml(), ctx);
    return state.LookupRecord;
  }

  LoopbackServer server;
  std::unique_ptr<qrzstub::WebSite> site;
  // Atomic because the server's handler increments it while the test's own thread runs the Qt loop
  // and reads it.
  std::atomic<int> icon_requests{0};
  WebSession session;
  // Must stay declared after session: members are built in order and destroyed in reverse, so the
  // session outlives the browser that refers to it.
  WebEngineBrowser browser{session};
  std::vector<std::string> documents;

  // These serve the page parser in Parse. Their order matters too: log needs dir and clock,
  // windows needs loop, and record needs state, log and windows.
  TempDir dir;
  FakeClock clock;
  DebugLog log{dir.path(), clock};
  ProgramState state;
  VirtualEventLoop loop;
  FakeWindowSystem windows{loop};
  ResultRecord record{state, log, windows, dir.path()};
};

TEST_F(WebEngineBrowserTest, CallPageCompletesOnceWithTheBodyThePageParserReads) {
  Load(Url("/db/ZZ9ZZZ"));
  EXPECT_EQ(documents, std::vector<std::string>{Url("/db/ZZ9ZZZ")});
  EXPECT_EQ(browser.locationUrl(), Url("/db/ZZ9ZZZ"));
  const std::string body = browser.bodyInnerHtml();
  EXPECT_TRUE(Contains(body, "<!-- begin calldata -->"));
  EXPECT_TRUE(Contains(body, "<span class=\"csignm\">")) << body;
  EXPECT_TRUE(Contains(body, "<br>Anytown")) << body;
  EXPECT_TRUE(Contains(body, "Login"));
  // Without a login the site leaves out the details; the station itself is there.
  EXPECT_EQ(Parse("ZZ9ZZZ").substr(0, 52), "ZZ9ZZZ|JOHN Q|PUBLIC|1 MAIN ST|ANYTOWN|CT|06111|USA|");
  EXPECT_EQ(icon_requests.load(), 0);
}

TEST_F(WebEngineBrowserTest, FormLoginInTheBrowserServesTheSessionsOwnRequests) {
  Load(Url("/db/ZZ9ZZZ"));
  const auto forms = browser.forms();
  // Fatal on a mismatch, because the lines below index the first form.
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(forms[0].action, Url("/login"));
  EXPECT_EQ(forms[0].fields, (std::vector<std::string>{"username", "password"}));
  EXPECT_TRUE(browser.setFormValue(0, "username", kUser));
  EXPECT_TRUE(browser.setFormValue(0, "password", kPassword));
  EXPECT_FALSE(browser.setFormValue(0, "no-such-field", "x"));
  // The page has a single form, so index 1 is already out of range and must be refused without an
  // effect on form 0.
  EXPECT_FALSE(browser.setFormValue(1, "username", "x"));
  EXPECT_FALSE(browser.submitForm(1));

  const std::size_t before = documents.size();
  ASSERT_TRUE(browser.submitForm(0));
  WaitForDocument(before);
  EXPECT_EQ(documents.size(), before + 1);
  EXPECT_EQ(browser.locationUrl(), Url("/login"));
  EXPECT_TRUE(Contains(browser.bodyInnerHtml(), "Login Success!"));
  EXPECT_EQ(Stats().substr(0, 24), "logins=1 failed_logins=0");

  // The direct fetch carries the browser's login: the page is the logged-in one.
  std::string page;
  // The request is repeated because the browser's cookies may reach the session a little after the
  // document completes. The page is captured by reference, so the checks below see the last
  // answer.
  EXPECT_TRUE(QtWaitFor([&] {
    page = session.request("GET", Url("/db/ZZ8AB")).body;
    return Contains(page, "Logout");
  })) << session.cookies();
  EXPECT_TRUE(Contains(page, "<!-- begin detail -->"));
  // Still one login: the direct fetches rode on the browser's and made none of their own.
  EXPECT_EQ(Stats().substr(0, 8), "logins=1");
}

TEST_F(WebEngineBrowserTest, LoginByTheSessionsOwnPostServesTheBrowser) {
  // The body is encoded by hand: web%26pass%3D1 is the password web&pass=1. No page has been
  // loaded in the browser yet, so the login can come from the session alone.
  const WebResponse login =
      session.request("POST", Url("/db/ZZ9ZZZ"), "username=demo&password=web%26pass%3D1",
                      "Content-Type: application/x-www-form-urlencoded");
  ASSERT_TRUE(Contains(login.body, "Logout")) << login.body;

  Load(Url("/db/ZZ8AB"));
  EXPECT_TRUE(Contains(browser.bodyInnerHtml(), "Logout"));
  EXPECT_TRUE(Contains(browser.bodyInnerHtml(), "<!-- begin detail -->"));
  EXPECT_EQ(Stats().substr(0, 8), "logins=1");
}

TEST_F(WebEngineBrowserTest, LocalFilesBlankPageHistoryAndAFailedLoad) {
  const std::string file = (dir / "page.html").string();
  std::ofstream(file) << "<html><body><p title='x'>Local &amp; page</p></body></html>";
  EXPECT_FALSE(browser.goBack());

  Load(file);
  EXPECT_EQ(browser.locationUrl(), "file://" + file);
  // The file has title='x' in single quotes and double quotes come back: the body is written out
  // from the parsed document, not copied from the source.
  EXPECT_EQ(browser.bodyInnerHtml(), "<p title=\"x\">Local &amp; page</p>");
  browser.clearBody();
  EXPECT_EQ(browser.bodyInnerHtml(), "");

  Load("about:blank");
  EXPECT_EQ(browser.locationUrl(), "about:blank");
  EXPECT_EQ(browser.bodyInnerHtml(), "");

  // The history now holds the file and then the blank page, so one step back gives the file and
  // one step forward the blank page again.
  std::size_t before = documents.size();
  ASSERT_TRUE(browser.goBack());
  WaitForDocument(before);
  EXPECT_EQ(browser.locationUrl(), "file://" + file);
  before = documents.size();
  ASSERT_TRUE(browser.goForward());
  WaitForDocument(before);
  EXPECT_EQ(browser.locationUrl(), "about:blank");

  // Nothing listens there: an empty document, never the page shown before.
  Load(Url("/db/ZZ9ZZZ"));
  server.stop();
  // Load itself checks that a failed load still reports DocumentComplete; a caller waiting for it
  // would otherwise hang.
  Load(Url("/db/ZZ8AB"));
  EXPECT_EQ(browser.bodyInnerHtml(), "");
  EXPECT_TRUE(browser.forms().empty());
  EXPECT_FALSE(browser.submitForm(0));
}

TEST_F(WebEngineBrowserTest, SilentPageShowsNoDialogsAndGetsNoNewWindow) {
  int asked = 0;
  browser.onNewWindow = [&] {
    ++asked;
    return true;
  };
  browser.setSilent(true);
  // A dialog that does show is counted and closed, so that the test ends either way.
  int dialogs = 0;
  QTimer watch;
  // A modal dialog runs an event loop of its own in which this timer keeps firing, so the dialog
  // can be closed from here.
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      ++dialogs;
      modal->close();
    }
  });
  watch.start(50);
  // Taken after the fixture has shown the browser's view, so the view is in both counts and a
  // difference means a new window.
  const auto windows_before = QApplication::topLevelWidgets().size();
  Load(Url("/pushy"));
  // The request for a window follows the dialogs in the script, so its arrival also proves that
  // none of them is holding the page.
  EXPECT_TRUE(QtWaitFor([&] { return asked == 1; }));
  QtSettle();
  EXPECT_EQ(dialogs, 0);
  EXPECT_EQ(QApplication::topLevelWidgets().size(), windows_before);
  // The address given to window.open was not loaded in this browser either.
  EXPECT_EQ(documents.size(), 1u);
}

}  // namespace
}  // namespace callvane::test
