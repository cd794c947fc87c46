// The windowed program's browser between real processes under a display: qrz-stub as the web
// site, callvane with its Qt WebEngine browser, callvane-lookup standing for Logger32.
#include <gtest/gtest.h>

#include <string>

#include "WindowedProcessTest.h"

namespace callvane::test {
namespace {

using WebEngineProcessTest = WindowedProcessTest;

TEST_F(WebEngineProcessTest, BrowserLogsInOnceAndTheMinimizedFetchRidesOnItsSession) {
  Start("HTTP");
  EXPECT_TRUE(WaitFor([&] { return StartsBrowserEngine(callvane->pid()); }))
      << "the browser face shows a browser";

  // The window is shown: the page is loaded in the browser, which logs in through the page's form.
  EXPECT_EQ(Lookup("ZZ9ZZZ"),
            "ZZ9ZZZ|JOHN Q|PUBLIC|1 MAIN ST|ANYTOWN|CT|06111|USA|E||HARTFORD|FN31PR|41.714775|-72.727260|"
            "Not Available|HTTP://ZZ9ZZZ.EXAMPLE/|DIRECT ONLY|||Y|N|Y");
  EXPECT_EQ(Stats().substr(0, 24), "logins=1 failed_logins=0");
  EXPECT_NE(Log().find("1st Login Started"), std::string::npos);

  // Minimized: the page source is fetched directly, in the login the browser made.
  const WindowHandle window = link().findWindow("InternetCallsignLookup");
  ASSERT_TRUE(link().postMessage(window, WM_SYSCOMMAND, SC_MINIMIZE, 0));
  ASSERT_TRUE(WaitFor([&] {
    return ReadFile(home / "Callvane.ini").find("HTTPWindowStateMinimize=1") != std::string::npos;
  }));
  EXPECT_EQ(Lookup("ZZ8AB"),
            "ZZ8AB|Jane|Doe|10 High Street|London SW1A 1AA|||England||||IO91wm|51.501000|-0.142000|||"
            "Via bureau||EU-005|N|Y|N");
  EXPECT_EQ(Stats().substr(0, 24), "logins=1 failed_logins=0");
  EXPECT_NE(Log().find("IsMinimizedAlready logged in"), std::string::npos);
  EXPECT_EQ(Log().find(kPassword), std::string::npos);
}

TEST_F(WebEngineProcessTest, XmlRunNeverStartsTheBrowserEngine) {
  Start("XML");
  EXPECT_EQ(Lookup("ZZ9ZZZ").substr(0, 7), "ZZ9ZZZ|");
  EXPECT_FALSE(StartsBrowserEngine(callvane->pid()));
}

}  // namespace
}  // namespace callvane::test
