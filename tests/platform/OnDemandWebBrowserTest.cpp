// The browser made on first use: what it answers before, and what it passes on after.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/OnDemandWebBrowser.h"
#include "support/Fakes.h"
#include "support/VirtualEventLoop.h"

namespace callvane::test {
namespace {

class OnDemandWebBrowserTest : public ::testing::Test {
 protected:
  OnDemandWebBrowserTest() {
    browser.onDocumentComplete = [this](const std::string& address) { documents.push_back(address); };
    browser.onNewWindow = [this] {
      ++new_windows;
      return true;
    };
  }

  VirtualEventLoop loop;
  int made = 0;
  FakeWebBrowser* engine = nullptr;
  OnDemandWebBrowser browser{loop, [this] {
                               ++made;
                               auto b = std::make_unique<FakeWebBrowser>(loop);
                               engine = b.get();
                               return b;
                             }};
  std::vector<std::string> documents;
  int new_windows = 0;
};

TEST_F(OnDemandWebBrowserTest, BlankPagesAndQuestionsBeforeUseMakeNoBrowser) {
  browser.setSilent(true);
  browser.navigate("about:blank");
  EXPECT_TRUE(documents.empty());  // after the call has returned, as a browser's would
  loop.doEvents();
  EXPECT_EQ(documents, std::vector<std::string>{"about:blank"});
  EXPECT_EQ(browser.locationUrl(), "about:blank");
  EXPECT_EQ(browser.bodyInnerHtml(), "");
  EXPECT_FALSE(browser.goBack());
  EXPECT_FALSE(browser.goForward());
  browser.refresh();
  browser.stop();
  browser.clearBody();
  EXPECT_TRUE(browser.forms().empty());
  EXPECT_FALSE(browser.setFormValue(0, "username", "x"));
  EXPECT_FALSE(browser.submitForm(0));
  EXPECT_EQ(made, 0);
  EXPECT_FALSE(browser.created());
}

TEST_F(OnDemandWebBrowserTest, AWebPageMakesTheBrowserWhichTakesOverEverything) {
  browser.setSilent(true);
  browser.navigate("about:blank");
  browser.navigate("http://127.0.0.1:9/db/ZZ9ZZZ");
  ASSERT_EQ(made, 1);
  EXPECT_TRUE(engine->silent);
  engine->pages["http://127.0.0.1:9/db/ZZ9ZZZ"] = "<form><input name=\"username\"></form>";
  loop.doEvents();
  // The blank page answered here was overtaken by the real load.
  EXPECT_EQ(documents, std::vector<std::string>{"http://127.0.0.1:9/db/ZZ9ZZZ"});
  EXPECT_EQ(browser.locationUrl(), "http://127.0.0.1:9/db/ZZ9ZZZ");

  browser.navigate("about:blank");
  browser.setSilent(false);
  EXPECT_FALSE(engine->silent);
  EXPECT_EQ(engine->navigations.back(), "about:blank");
  EXPECT_TRUE(browser.onNewWindow());
  EXPECT_EQ(made, 1);
}

TEST_F(OnDemandWebBrowserTest, MadeWhenAskedFor) {
  browser.browser();
  browser.browser();
  EXPECT_EQ(made, 1);
  EXPECT_TRUE(browser.created());
  EXPECT_TRUE(engine->onNewWindow());
  EXPECT_EQ(new_windows, 1);
}

// The extended window's empty page is written to a file; loading it before any real page must
// not start an engine, and once the engine exists it is loaded like any other file.
TEST(OnDemandWebBrowserBlankFileTest, TheBlankPageFileIsAnsweredHereUntilTheBrowserExists) {
  VirtualEventLoop loop;
  int made = 0;
  FakeWebBrowser* engine = nullptr;
  OnDemandWebBrowser browser{loop,
                             [&] {
                               ++made;
                               auto b = std::make_unique<FakeWebBrowser>(loop);
                               engine = b.get();
                               return b;
                             },
                             "ClearPage.html"};
  std::vector<std::string> documents;
  browser.onDocumentComplete = [&](const std::string& address) { documents.push_back(address); };

  browser.navigate("/home/op/callvane/ClearPage.html");
  loop.doEvents();
  EXPECT_EQ(documents, std::vector<std::string>{"about:blank"});
  EXPECT_EQ(browser.locationUrl(), "about:blank");
  EXPECT_EQ(made, 0);
  // Only the name itself: a file that merely starts with it is a page like any other.
  browser.navigate("/home/op/callvane/ClearPage.html.bak");
  EXPECT_EQ(made, 1);
  ASSERT_TRUE(browser.created());
  browser.navigate("/home/op/callvane/ClearPage.html");
  EXPECT_EQ(engine->navigations.back(), "/home/op/callvane/ClearPage.html");
}

}  // namespace
}  // namespace callvane::test
