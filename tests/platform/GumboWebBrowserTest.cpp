#include "platform/headless/GumboWebBrowser.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/headless/WebSession.h"
#include "platform/headless/WebSessionTransfer.h"
#include "support/LoopbackServer.h"
#include "support/VirtualEventLoop.h"

namespace callvane::test {
namespace {

struct SerialiseCase {
  const char* name;
  const char* html;
  const char* inner;
};

class InnerHtmlTest : public ::testing::TestWithParam<SerialiseCase> {};

TEST_P(InnerHtmlTest, SerialisesTheBodyAsABrowserDoes) {
  EXPECT_EQ(GumboWebBrowser::BodyInnerHtml(GetParam().html), GetParam().inner);
}

INSTANTIATE_TEST_SUITE_P(
    Html, InnerHtmlTest,
    ::testing::Values(
        SerialiseCase{"LowerCaseTagsAndQuotedAttributes", "<BODY><P CLASS=m0 id='x'>Hi</P></BODY>",
                      "<p class=\"m0\" id=\"x\">Hi</p>"},
        SerialiseCase{"VoidElementsWithoutEnd", "<p>a<br />b<BR>c<img src=x.png></p>",
                      "<p>a<br>b<br>c<img src=\"x.png\"></p>"},
        SerialiseCase{"CommentsKept", "<body><!-- begin calldata --><b>x</b><!-- end calldata -->",
                      "<!-- begin calldata --><b>x</b><!-- end calldata -->"},
        SerialiseCase{"TextEscapedAsInnerHtml", "<p>a &amp; b &lt;c&gt; &quot;q&quot; &nbsp;</p>",
                      "<p>a &amp; b &lt;c&gt; \"q\" &nbsp;</p>"},
        SerialiseCase{"AttributeQuotesEscaped", "<a title='say \"hi\" & go'>x</a>",
                      "<a title=\"say &quot;hi&quot; &amp; go\">x</a>"},
        SerialiseCase{"ScriptTextRaw", "<body><script>if (a < b) x = '&amp;';</script>",
                      "<script>if (a < b) x = '&amp;';</script>"},
        SerialiseCase{"ImpliedTbody", "<table><tr><td class=\"di\">1</td></tr></table>",
                      "<table><tbody><tr><td class=\"di\">1</td></tr></tbody></table>"},
        SerialiseCase{"UnclosedTagsClosed", "<div><span>a<p>b", "<div><span>a<p>b</p></span></div>"},
        SerialiseCase{"WhitespaceKept", "<p>a\n  b</p>\n<p>c</p>", "<p>a\n  b</p>\n<p>c</p>"},
        SerialiseCase{"NoBody", "", ""}),
    [](const ::testing::TestParamInfo<SerialiseCase>& info) { return std::string(info.param.name); });

TEST(InnerHtmlHostileTest, DeepAndLargeMarkupIsCutNotHung) {
  std::string deep;
  for (int i = 0; i < 200000; ++i) deep += "<div><span>";
  const std::string inner = GumboWebBrowser::BodyInnerHtml(deep);
  EXPECT_LE(inner.size(), 20000u);

  std::string flat;
  while (flat.size() < 10u * 1024 * 1024) flat += "<p class=\"m0\">x<br>y</p><!-- c --><td>z";
  EXPECT_GT(GumboWebBrowser::BodyInnerHtml(flat).size(), 1000000u);

  std::string garbage;
  for (int i = 0; i < 100000; ++i) garbage += static_cast<char>((i * 7919) % 256);
  GumboWebBrowser::BodyInnerHtml(garbage);
  GumboWebBrowser::BodyInnerHtml("<!-- never closed <div><script>also never");
}

class GumboWebBrowserTest : public ::testing::Test {
 protected:
  GumboWebBrowserTest() {
    server.server().Get("/page", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><body><p>Page</p><a href=\"/next\">n</a></body></html>", "text/html");
    });
    server.server().Get("/latin", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string("<p>M\xFCller</p>"), "text/html; charset=ISO-8859-1");
    });
    server.server().Get("/form", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          "<form action=\"/submit\" method=\"post\"><input name=\"username\"><input type=\"password\" "
          "name=\"password\"><input type=\"hidden\" name=\"keep\" value=\"a b\"><input type=\"checkbox\" "
          "name=\"off\"><input type=\"submit\" name=\"go\" value=\"Go\"><textarea name=\"t\">text</textarea>"
          "<select name=\"s\"><option>one</option><option value=\"2\" selected>two</option></select></form>"
          "<form action=\"/second\"></form>",
          "text/html");
    });
    server.server().Post("/submit", [this](const httplib::Request& req, httplib::Response& res) {
      posted = req.body;
      posted_type = req.get_header_value("Content-Type");
      res.set_header("Set-Cookie", "sid=abc; Path=/");
      res.set_content("<p>Thanks</p>", "text/html");
    });
    server.server().Get("/whoami", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("<p>" + req.get_header_value("Cookie") + "</p>", "text/html");
    });
    server.start();
    browser.onDocumentComplete = [this](const std::string& address) { completed.push_back(address); };
  }

  std::string Url(const std::string& path) const { return server.base() + path; }

  LoopbackServer server;
  VirtualEventLoop loop;
  WebSession session;
  GumboWebBrowser browser{loop, session};
  std::vector<std::string> completed;
  std::string posted;
  std::string posted_type;
};

TEST_F(GumboWebBrowserTest, DocumentCompleteComesFromTheLoopAfterNavigateReturned) {
  browser.navigate(Url("/page"));
  EXPECT_TRUE(completed.empty());
  loop.doEvents();
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(completed[0], Url("/page"));
  EXPECT_EQ(browser.locationUrl(), Url("/page"));
  EXPECT_EQ(browser.bodyInnerHtml(), "<p>Page</p><a href=\"/next\">n</a>");
  browser.clearBody();
  EXPECT_EQ(browser.bodyInnerHtml(), "");
}

TEST_F(GumboWebBrowserTest, BlankPageFailedLoadAndLatinText) {
  browser.navigate("about:blank");
  loop.doEvents();
  EXPECT_EQ(browser.bodyInnerHtml(), "");
  browser.navigate("http://127.0.0.1:1/refused");
  loop.doEvents();
  EXPECT_EQ(completed.size(), 2u);
  EXPECT_EQ(browser.bodyInnerHtml(), "");
  browser.navigate(Url("/latin"));
  loop.doEvents();
  EXPECT_EQ(browser.bodyInnerHtml(), "<p>M\xC3\xBCller</p>");
}

TEST_F(GumboWebBrowserTest, FirstFormIsSubmittedUrlEncodedAndItsCookieKept) {
  browser.navigate(Url("/form"));
  loop.doEvents();
  EXPECT_TRUE(browser.setElementValue("username", "ME & you"));
  EXPECT_TRUE(browser.setElementValue("password", "p=w%"));
  EXPECT_FALSE(browser.setElementValue("nothing", "x"));
  EXPECT_TRUE(browser.submitFirstForm());
  loop.doEvents();
  EXPECT_EQ(posted, "username=ME+%26+you&password=p%3Dw%25&keep=a+b&t=text&s=2");
  EXPECT_EQ(posted_type, "application/x-www-form-urlencoded");
  EXPECT_EQ(browser.bodyInnerHtml(), "<p>Thanks</p>");

  // The site's cookie goes with the browser's later pages and with the transfer's fetches.
  browser.navigate(Url("/whoami"));
  loop.doEvents();
  EXPECT_EQ(browser.bodyInnerHtml(), "<p>sid=abc</p>");
  WebSessionTransfer transfer(loop, session);
  EXPECT_EQ(transfer.fetchText(Url("/whoami")).body, "<p>sid=abc</p>");
}

TEST_F(GumboWebBrowserTest, NoFormNoSubmit) {
  browser.navigate(Url("/page"));
  loop.doEvents();
  EXPECT_FALSE(browser.submitFirstForm());
}

TEST_F(GumboWebBrowserTest, HistoryBackForwardAndStop) {
  EXPECT_FALSE(browser.goBack());
  browser.navigate(Url("/page"));
  browser.navigate(Url("/form"));
  loop.doEvents();
  EXPECT_EQ(completed.size(), 1u);  // the newer navigation replaced the first
  EXPECT_TRUE(browser.goBack());
  loop.doEvents();
  EXPECT_EQ(browser.locationUrl(), Url("/page"));
  EXPECT_TRUE(browser.goForward());
  loop.doEvents();
  EXPECT_EQ(browser.locationUrl(), Url("/form"));
  EXPECT_FALSE(browser.goForward());
  browser.refresh();
  browser.stop();
  loop.doEvents();
  EXPECT_EQ(completed.size(), 3u);
}

}  // namespace
}  // namespace callvane::test
