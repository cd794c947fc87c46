/*
 * Checks a headless browser from two sides: its static serialiser, fed strings directly, and a
 * live browser loading pages from a loopback HTTP server. A load completes when the virtual loop
 * is pumped, so the live tests navigate, call doEvents and then read the browser. The server's
 * handlers copy what they were sent into fixture fields, which the tests compare afterwards.
 * Browser and transfer are built on one shared WebSession, so a cookie set by a form post must
 * show up in the requests of both.
 */
#include "platform/headless/GumboWebBrowser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless/WebSession.h"
#include "platform/headless/WebSessionTransfer.h"
#include "support/LoopbackServer.h"
#include "support/VirtualEventLoop.h"

namespace callvane::test {
namespace {

// The name becomes the suffix of the generated test's name, so it must be unique in its suite and
// hold only letters, digits and underscores. The inner text is compared exactly, whitespace
// included.
struct SerialiseCase {
  const char* name;
  const char* html;
  const char* inner;
};

class InnerHtmlTest : public ::testing::TestWithParam<SerialiseCase> {};

TEST_P(InnerHtmlTest, SerialisesTheBodyAsABrowserDoes) {
  EXPECT_EQ(GumboWebBrowser::BodyInnerHtml(GetParam().html), GetParam().inner);
}

// Text and attributes follow different escaping rules: &quot; in text comes back as a bare quote,
// while a quote inside an attribute becomes &quot;. Script content is not decoded at all, so its
// &amp; stays as written. Elements the parser implies, such as tbody, appear in the output
// although the input lacks them.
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

// Depth and size are tested apart: markup that nests without end must be cut short, while a huge
// but flat page must come through in bulk.
TEST(InnerHtmlHostileTest, DeepAndLargeMarkupIsCutNotHung) {
  std::string deep;
  for (int i = 0; i < 200000; ++i) deep += "<div><span>";
  const std::string inner = GumboWebBrowser::BodyInnerHtml(deep);
  // The input is 200000 copies of 11 characters, 2.2 million in all, opening 400000 nested
  // elements. An output of at most 20000 bytes shows that the depth was cut.
  EXPECT_LE(inner.size(), 20000u);

  // Each copy closes its paragraph, and a td outside a table opens no element, so 10 MiB of this
  // stays shallow. The check is a floor, to catch a limit that acts on size alone.
  std::string flat;
  while (flat.size() < 10u * 1024 * 1024) flat += "<p class=\"m0\">x<br>y</p><!-- c --><td>z";
  EXPECT_GT(GumboWebBrowser::BodyInnerHtml(flat).size(), 1000000u);

  // 7919 is odd, so i * 7919 modulo 256 runs through all 256 byte values in every 256 steps, NUL
  // and '<' among them. The largest product, 99999 * 7919, is about 792 million and still fits a
  // 32-bit int.
  std::string garbage;
  for (int i = 0; i < 100000; ++i) garbage += static_cast<char>((i * 7919) % 256);
  // The results are not examined: these two calls pass by returning.
  GumboWebBrowser::BodyInnerHtml(garbage);
  GumboWebBrowser::BodyInnerHtml("<!-- never closed <div><script>also never");
}

// Pages whose markup nests only shallowly however many elements they hold: the whole page is kept.
struct ShallowCase {
  const char* name;
  // Written 600 times in a row inside one open div. Each copy has to leave the nesting depth where
  // it found it; one element left open per copy would end 600 levels deep.
  const char* repeated;
};

class ShallowMarkupTest : public ::testing::TestWithParam<ShallowCase> {};

TEST_P(ShallowMarkupTest, ManyElementsKeepTheCallData) {
  std::string page = "<html><body><div id=\"top\">";
  for (int i = 0; i < 600; ++i) page += GetParam().repeated;
  page += "</div><!-- begin calldata --><p>ZZ9ZZZ</p><!-- end calldata --></body></html>";
  // The call data comes after all the repeats, so it is the first thing lost if depth is
  // overcounted. Only this tail is searched for, because the repeated markup may be rewritten on
  // the way through.
  const std::string inner = GumboWebBrowser::BodyInnerHtml(page);
  EXPECT_NE(inner.find("<!-- begin calldata --><p>ZZ9ZZZ</p><!-- end calldata -->"), std::string::npos);
}

// The rows are shapes that a simple count of start and end tags gets wrong: self-closed SVG and
// MathML elements, a '>' inside a quoted attribute, inline elements ended by their block's end
// tag, void elements, and end tags that match nothing.
INSTANTIATE_TEST_SUITE_P(
    Pages, ShallowMarkupTest,
    ::testing::Values(
        ShallowCase{
            "InlineSvgIcons",
            "<a href=\"#\"><svg viewBox=\"0 0 8 8\"><path d=\"M0 0h8v8z\"/><use href=\"#i\"/></svg></a>"},
        ShallowCase{"IconWithGreaterThanInAttribute", "<svg><path d=\"a>b\" /><circle r='1>0'/></svg>"},
        ShallowCase{"MathMl", "<math><mi>x</mi><mspace width=\"1em\"/></math>"},
        ShallowCase{"UnclosedInlineClosedByTheBlock", "<div><span><label>x</div>"},
        ShallowCase{"VoidElementsWrittenSelfClosed", "<br/><img src=\"x\" /><input name=\"a\"/>"},
        ShallowCase{"StrayEndTags", "</span></b><i>x</i>"}),
    [](const ::testing::TestParamInfo<ShallowCase>& info) { return std::string(info.param.name); });

TEST(InnerHtmlHostileTest, SelfClosingSyntaxOnHtmlElementsStillNests) {
  // An HTML element written "<div/>" stays open, so such a page nests deeply.
  std::string deep;
  // Unlike the self-closed SVG path above, the slash is ignored here: 600000 characters open
  // 100000 nested divs, and the output must again stay within 20000 bytes.
  for (int i = 0; i < 100000; ++i) deep += "<div/>";
  EXPECT_LE(GumboWebBrowser::BodyInnerHtml(deep).size(), 20000u);
}

class GumboWebBrowserTest : public ::testing::Test {
 protected:
  GumboWebBrowserTest() {
    server.server().Get("/page", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><body><p>Page</p><a href=\"/next\">n</a></body></html>", "text/html");
    });
    // The byte FC is u-umlaut in ISO-8859-1. Only the Content-Type header names the charset, so
    // the browser has to take it from there.
    server.server().Get("/latin", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string("<p>M\xFCller</p>"), "text/html; charset=ISO-8859-1");
    });
    // One control of each kind, so that a submit shows which of them count: the unchecked box and
    // the button must be left out, and the select must send its chosen option. The second form has
    // no fields.
    server.server().Get("/form", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          "<form action=\"/submit\" method=\"post\"><input name=\"username\"><input type=\"password\" "
          "name=\"password\"><input type=\"hidden\" name=\"keep\" value=\"a b\"><input type=\"checkbox\" "
          "name=\"off\"><input type=\"submit\" name=\"go\" value=\"Go\"><textarea name=\"t\">text</textarea>"
          "<select name=\"s\"><option>one</option><option value=\"2\" selected>two</option></select></form>"
          "<form action=\"/second\"></form>",
          "text/html");
    });
    // The cookie's path is the root, so it applies to /whoami as well, which echoes the Cookie
    // header it receives.
    server.server().Post("/submit", [this](const httplib::Request& req, httplib::Response& res) {
      posted = req.body;
      posted_type = req.get_header_value("Content-Type");
      res.set_header("Set-Cookie", "sid=abc; Path=/");
      res.set_content("<p>Thanks</p>", "text/html");
    });
    server.server().Get("/whoami", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("<p>" + req.get_header_value("Cookie") + "</p>", "text/html");
    });
    server.server().Get("/forms", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          "<form><input name=a></form><form action=\"sub/x?y=1\"></form>"
          "<form action=\"https://other.example/p\"></form>",
          "text/html");
    });
    // Sets no status itself; httplib turns the answer into a 206 because the request carries a
    // Range header.
    server.server().Post("/headers", [this](const httplib::Request& req, httplib::Response& res) {
      range = req.get_header_value("Range");
      extra = req.get_header_value("X-Extra");
      type = req.get_header_value("Content-Type");
      res.set_header("X-Reply", "yes");
      res.set_header("Content-Disposition", "attachment; filename=a.zip");
      res.set_content("0123456789", "application/octet-stream");
    });
    // The routes are registered first, since requests can be served as soon as the server runs.
    server.start();
    browser.onDocumentComplete = [this](const std::string& address) { completed.push_back(address); };
  }

  std::string Url(const std::string& path) const { return server.base() + path; }

  LoopbackServer server;
  VirtualEventLoop loop;
  WebSession session;
  // Built from loop and session, so it must stay declared after them: members are constructed in
  // order of declaration and destroyed in reverse.
  GumboWebBrowser browser{loop, session};
  std::vector<std::string> completed;
  std::string posted;
  std::string posted_type;
  // What the header page was sent.
  std::string range, extra, type;
};

TEST_F(GumboWebBrowserTest, DocumentCompleteComesFromTheLoopAfterNavigateReturned) {
  browser.navigate(Url("/page"));
  // Completion must not be raised from inside navigate, so a caller can finish its own work before
  // the event arrives.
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
  // The refused connection completes too, with an empty body, so code waiting for the event is not
  // left hanging.
  EXPECT_EQ(completed.size(), 2u);
  EXPECT_EQ(browser.bodyInnerHtml(), "");
  browser.navigate(Url("/latin"));
  loop.doEvents();
  // The single byte FC has become the UTF-8 pair C3 BC.
  EXPECT_EQ(browser.bodyInnerHtml(), "<p>M\xC3\xBCller</p>");
}

TEST_F(GumboWebBrowserTest, FormIsListedFilledAndSubmittedUrlEncodedAndItsCookieKept) {
  browser.navigate(Url("/form"));
  loop.doEvents();
  const std::vector<WebBrowser::Form> forms = browser.forms();
  ASSERT_EQ(forms.size(), 2u);
  EXPECT_EQ(forms[0].action, Url("/submit"));
  EXPECT_EQ(forms[0].fields,
            (std::vector<std::string>{"username", "password", "keep", "off", "go", "t", "s"}));
  EXPECT_EQ(forms[1].action, Url("/second"));
  EXPECT_TRUE(forms[1].fields.empty());
  EXPECT_TRUE(browser.setFormValue(0, "username", "ME & you"));
  EXPECT_TRUE(browser.setFormValue(0, "password", "p=w%"));
  // Three ways to be refused: a name the form lacks, a form without fields, and an index past the
  // two forms listed.
  EXPECT_FALSE(browser.setFormValue(0, "nothing", "x"));
  EXPECT_FALSE(browser.setFormValue(1, "username", "x"));
  EXPECT_FALSE(browser.setFormValue(2, "username", "x"));
  EXPECT_FALSE(browser.submitForm(2));
  EXPECT_TRUE(browser.submitForm(0));
  loop.doEvents();
  // Fields go out in document order. Space becomes +, & becomes %26, = becomes %3D and % becomes
  // %25. The select sends its option's value, 2, not the text "two".
  EXPECT_EQ(posted, "username=ME+%26+you&password=p%3Dw%25&keep=a+b&t=text&s=2");
  EXPECT_EQ(posted_type, "application/x-www-form-urlencoded");
  EXPECT_EQ(browser.bodyInnerHtml(), "<p>Thanks</p>");

  // The site's cookie goes with the browser's later pages and with the transfer's fetches.
  browser.navigate(Url("/whoami"));
  loop.doEvents();
  EXPECT_EQ(browser.bodyInnerHtml(), "<p>sid=abc</p>");
  // The transfer is given the session and not the browser, so the cookie can only have come
  // through the session.
  WebSessionTransfer transfer(loop, session);
  EXPECT_EQ(transfer.fetchText(Url("/whoami")).body, "<p>sid=abc</p>");
}

TEST_F(GumboWebBrowserTest, NoFormNoSubmit) {
  EXPECT_TRUE(browser.forms().empty());
  // Index 0 is out of range both before the first navigation and on a page without forms.
  EXPECT_FALSE(browser.submitForm(0));
  browser.navigate(Url("/page"));
  loop.doEvents();
  EXPECT_TRUE(browser.forms().empty());
  EXPECT_FALSE(browser.submitForm(0));
}

TEST_F(GumboWebBrowserTest, FormWithoutActionGoesToThePageAndRelativeActionsResolve) {
  browser.navigate(Url("/forms"));
  loop.doEvents();
  const std::vector<WebBrowser::Form> forms = browser.forms();
  ASSERT_EQ(forms.size(), 3u);
  EXPECT_EQ(forms[0].action, Url("/forms"));
  // A relative action replaces the last segment of the page's path and keeps its query: /forms
  // with sub/x?y=1 gives /sub/x?y=1.
  EXPECT_EQ(forms[1].action, Url("/sub/x?y=1"));
  EXPECT_EQ(forms[2].action, "https://other.example/p");
}

TEST_F(GumboWebBrowserTest, TransferSendsExtraHeadersAndAnswersEveryResponseHeader) {
  WebSessionTransfer transfer(loop, session);
  std::vector<InternetTransfer::State> states;
  transfer.onStateChanged = [&](InternetTransfer::State s) { states.push_back(s); };
  // Extra headers are passed as one string, each line ended by CRLF.
  transfer.execute(Url("/headers"), "POST", "a=1", "Range: bytes=0-\r\nX-Extra: two words\r\n");
  transfer.join();
  loop.doEvents();
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back(), InternetTransfer::icResponseCompleted);
  EXPECT_EQ(range, "bytes=0-");
  EXPECT_EQ(extra, "two words");
  // The extra headers named no content type, so this one was supplied by the transfer.
  EXPECT_EQ(type, "application/x-www-form-urlencoded");
  EXPECT_EQ(transfer.getHeader("X-Reply"), "yes");
  // Names match whatever their case; 10 is the length of the body.
  EXPECT_EQ(transfer.getHeader("content-length"), "10");
  EXPECT_EQ(transfer.getHeader("Content-Disposition"), "attachment; filename=a.zip");
  EXPECT_EQ(transfer.getHeader("Content-Type"), "application/octet-stream");
  EXPECT_EQ(transfer.getHeader("X-Absent"), "");
  const std::string all = transfer.getHeader();
  // Searching with rfind from position 0 can match only at the start, so this checks that the
  // block opens with the status line.
  EXPECT_EQ(all.rfind("HTTP/1.1 206", 0), 0u) << all;  // the range was asked for
  EXPECT_NE(all.find("X-Reply: yes\r\n"), std::string::npos) << all;
  EXPECT_EQ(transfer.getChunk(1024), "0123456789");
}

TEST_F(GumboWebBrowserTest, HistoryBackForwardAndStop) {
  EXPECT_FALSE(browser.goBack());
  browser.navigate(Url("/page"));
  browser.navigate(Url("/form"));
  loop.doEvents();
  EXPECT_EQ(completed.size(), 1u);  // the newer navigation replaced the first
  // The replaced navigation never completed, yet its address stayed in the history and can be gone
  // back to.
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
  // The three are the form page, the step back and the step forward; stop came before the loop
  // ran, so the refresh adds none.
  EXPECT_EQ(completed.size(), 3u);
}

}  // namespace
}  // namespace callvane::test
