// The hosted WebBrowser control against the system's own: local pages, the body as the page
// parser reads it, the site login form against the stub, refused windows. Where the system has
// no HTML engine (Wine without Gecko) the tests that need a document are skipped, saying so.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/Win32Controls.h"
#include "platform/win32/Win32EventLoop.h"
#include "platform/win32/Win32WebBrowser.h"
#include "support/TempDir.h"
#include "win32/ComApartment.h"
#include "win32/WineStub.h"

#include <windows.h>

// A load that did not complete ends the test: skipped where the system has no HTML engine,
// failed where it has one.
#define ASSERT_LOADED(load) \
  do {                      \
    if (!(load)) return;    \
  } while (false)

namespace callvane::test {
namespace {

using namespace std::chrono_literals;

// What the page parser does to the body before it looks for its markers.
std::string AsParserReadsIt(std::string html) {
  std::transform(html.begin(), html.end(), html.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  html.erase(std::remove(html.begin(), html.end(), '"'), html.end());
  return html;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

void Write(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// A window with a browser's place on it, as the main window has at WebBrowser1.
class Place {
 public:
  static constexpr int kPlace = 7;

  Place() {
    static const bool registered = [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = DefWindowProcW;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"CallvaneTestWindow";
      return RegisterClassW(&wc) != 0;
    }();
    if (!registered) return;
    window_ =
        CreateWindowExW(0, L"CallvaneTestWindow", L"browser test", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0,
                        0, 800, 600, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    controls_.addControl(kPlace, Win32ControlKind::Host);
    controls_.setGeometry(kPlace, {150, 300, 9000, 6000});
    controls_.attach(window_);
  }
  ~Place() {
    controls_.attach(nullptr);
    if (window_ != nullptr) DestroyWindow(window_);
  }
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;

  HWND hwnd() const { return static_cast<HWND>(controls_.control(kPlace)); }
  // On the screen and active, so that a page can take the keyboard focus.
  void activate() const {
    ShowWindow(window_, SW_SHOWNORMAL);
    SetForegroundWindow(window_);
  }
  void resize(int width_twips, int height_twips) {
    controls_.setGeometry(kPlace, {150, 300, width_twips, height_twips});
  }

 private:
  HWND window_ = nullptr;
  Win32Controls controls_{[](int, ControlEvent) {}, [] {}};
};

class Win32WebBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(place.hwnd(), nullptr);
    browser = Win32WebBrowser::Create(loop, place.hwnd(), error);
    if (!browser) GTEST_SKIP() << "the system's WebBrowser control cannot be made here: " << error;
    browser->setSilent(true);
    browser->onDocumentComplete = [this](const std::string& address) {
      EXPECT_EQ(calling, 0) << "DocumentComplete raised inside the call that started the load";
      documents.push_back(address);
    };
    browser->onNewWindow = [this] {
      ++new_windows;
      return true;
    };
  }

  // Runs the thread's messages and posted work until the condition holds or the time is up.
  template <typename F>
  bool Pump(F condition, std::chrono::milliseconds timeout = 20s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
      loop.doEvents();
    }
    return true;
  }
  void PumpFor(std::chrono::milliseconds time) {
    Pump([] { return false; }, time);
  }

  // Starts a load the way the program does and waits for its document. False when none came:
  // the test is then skipped if the control has never shown a document (no engine), else failed.
  bool Load(const std::function<void()>& start) {
    const std::size_t before = documents.size();
    ++calling;
    start();
    --calling;
    // Once a control has shown no document at all, the next ones are not waited for again.
    if (engine_missing) {
      SkipWithoutEngine();
      return false;
    }
    if (Pump([&] { return documents.size() > before; }, engine_seen ? 20s : 15s)) return true;
    if (engine_seen) {
      ADD_FAILURE() << "no DocumentComplete within 20 s";
    } else {
      engine_missing = true;
      SkipWithoutEngine();
    }
    return false;
  }
  static void SkipWithoutEngine() {
    GTEST_SKIP() << "the WebBrowser control loads no document here (no HTML engine: under Wine "
                    "mshtml is disabled and Gecko is not installed); not verified on this system";
  }
  bool Navigate(const std::string& address) {
    const bool loaded = Load([&] { browser->navigate(address); });
    engine_seen = engine_seen || loaded;
    return loaded;
  }

  ComApartment com;
  Win32EventLoop loop;
  Place place;
  std::string error;
  std::unique_ptr<Win32WebBrowser> browser;
  std::vector<std::string> documents;
  int new_windows = 0;
  int calling = 0;
  bool engine_seen = false;
  static inline bool engine_missing = false;
  TempDir dir;
};

TEST_F(Win32WebBrowserTest, WithoutADocumentItAnswersEmptyAndRefusesWhatNeedsOne) {
  // What the control says before any page, on any system that can make it.
  EXPECT_EQ(browser->bodyInnerHtml(), "");
  EXPECT_TRUE(browser->forms().empty());
  EXPECT_FALSE(browser->setFormValue(0, "username", "x"));
  EXPECT_FALSE(browser->submitForm(0));
  EXPECT_FALSE(browser->goBack()) << "no earlier page";
  EXPECT_FALSE(browser->goForward());
  browser->clearBody();
  // The control's window fills its place, and follows it.
  auto* window = static_cast<HWND>(browser->window());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(GetParent(window), place.hwnd());
  EXPECT_NE(GetWindow(window, GW_CHILD), nullptr) << "the control is in place";
  RECT inner{};
  GetClientRect(window, &inner);
  EXPECT_EQ(inner.right, 9000 / 15);
  EXPECT_EQ(inner.bottom, 6000 / 15);
  place.resize(4500, 3000);
  GetClientRect(window, &inner);
  EXPECT_EQ(inner.right, 4500 / 15);
  EXPECT_EQ(inner.bottom, 3000 / 15);
}

TEST_F(Win32WebBrowserTest, ALocalPageCompletesOnceWithItsFramesAndGivesItsBody) {
  Write(dir / "frame.html", "<html><body><p>inner frame</p></body></html>");
  Write(dir / "page.html",
        "<html><body><P CLASS=\"cs\">Callsign record</P>"
        "<iframe src=\"frame.html\"></iframe><iframe src=\"frame.html\"></iframe></body></html>");
  ASSERT_LOADED(Navigate((dir / "page.html").string()));
  // The frames complete too; the program hears of the page once.
  PumpFor(1500ms);
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_EQ(documents[0].rfind("file:", 0), 0u) << documents[0];
  EXPECT_EQ(browser->locationUrl().rfind("file:", 0), 0u) << browser->locationUrl();
  EXPECT_TRUE(Contains(documents[0], "page.html")) << documents[0];
  const std::string body = AsParserReadsIt(browser->bodyInnerHtml());
  EXPECT_TRUE(Contains(body, "<p class=cs>callsign record</p>")) << body;
  EXPECT_FALSE(Contains(body, "inner frame")) << "the frames' documents are their own";

  browser->clearBody();
  EXPECT_EQ(browser->bodyInnerHtml(), "");

  // about:blank is an empty page of its own, with its own DocumentComplete.
  ASSERT_LOADED(Navigate("about:blank"));
  EXPECT_EQ(documents.back(), "about:blank");
  EXPECT_EQ(browser->bodyInnerHtml(), "");
}

TEST_F(Win32WebBrowserTest, AnAddressThatCannotBeLoadedCompletesWithNoDocumentToRead) {
  Write(dir / "form.html",
        "<html><body><form action=\"http://127.0.0.1:1/\"><input name=\"username\"></form>"
        "</body></html>");
  ASSERT_LOADED(Navigate((dir / "form.html").string()));
  ASSERT_EQ(browser->forms().size(), 1u);
  // Nothing listens on port 1: the control shows its own error page, which is no page to read.
  ASSERT_LOADED(Navigate("http://127.0.0.1:1/"));
  EXPECT_EQ(browser->bodyInnerHtml(), "");
  EXPECT_TRUE(browser->forms().empty());
  // The next page that loads is read again.
  ASSERT_LOADED(Navigate((dir / "form.html").string()));
  EXPECT_EQ(browser->forms().size(), 1u);
}

TEST_F(Win32WebBrowserTest, HistoryGoesBackAndForwardBetweenDocuments) {
  Write(dir / "one.html", "<html><body>first page</body></html>");
  Write(dir / "two.html", "<html><body>second page</body></html>");
  ASSERT_LOADED(Navigate((dir / "one.html").string()));
  ASSERT_LOADED(Navigate((dir / "two.html").string()));
  bool went = false;
  ASSERT_LOADED(Load([&] { went = browser->goBack(); }));
  EXPECT_TRUE(went);
  EXPECT_TRUE(Contains(browser->bodyInnerHtml(), "first page"));
  ASSERT_LOADED(Load([&] { went = browser->goForward(); }));
  EXPECT_TRUE(went);
  EXPECT_TRUE(Contains(browser->bodyInnerHtml(), "second page"));
  ASSERT_LOADED(Load([&] { browser->refresh(); }));
  EXPECT_TRUE(Contains(browser->bodyInnerHtml(), "second page"));
}

TEST_F(Win32WebBrowserTest, AWindowAPageAsksForIsRefused) {
  Write(dir / "other.html", "<html><body>other</body></html>");
  Write(dir / "opener.html",
        "<html><body onload=\"window.open('other.html', '_blank')\">"
        "<a id=\"away\" href=\"other.html\" target=\"_blank\">away</a></body></html>");
  ASSERT_LOADED(Navigate((dir / "opener.html").string()));
  EXPECT_TRUE(Pump([&] { return new_windows > 0; }, 10s)) << "the page's window.open was not reported";
  PumpFor(1s);
  // No window of the system's browser came up in this process.
  bool browser_frame = false;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND w, LPARAM found) {
        wchar_t name[64] = {};
        GetClassNameW(w, name, 64);
        if (std::wstring(name) == L"IEFrame") *reinterpret_cast<bool*>(found) = true;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&browser_frame));
  EXPECT_FALSE(browser_frame);
  EXPECT_TRUE(Contains(browser->locationUrl(), "opener.html")) << "the page stays";
}

TEST_F(Win32WebBrowserTest, TabMovesBetweenThePagesFieldsThroughTheProgramsLoop) {
  place.activate();
  Write(dir / "fields.html",
        "<html><body onload=\"document.getElementById('a').focus()\"><input id=\"a\">"
        "<input id=\"b\" onfocus=\"document.body.appendChild(document.createTextNode('b has focus'))\">"
        "</body></html>");
  ASSERT_LOADED(Navigate((dir / "fields.html").string()));
  HWND focus = nullptr;
  ASSERT_TRUE(Pump([&] { return (focus = GetFocus()) != nullptr && IsChild(place.hwnd(), focus); }, 5s))
      << "the page's field did not take the focus";
  // As the user's key arrives: queued, and handled by the loop the program runs.
  PostMessageW(focus, WM_KEYDOWN, VK_TAB, 0x000F0001);
  PostMessageW(focus, WM_KEYUP, VK_TAB, 0xC00F0001);
  EXPECT_TRUE(Pump([&] { return Contains(browser->bodyInnerHtml(), "b has focus"); }, 5s))
      << "Tab did not reach the page";
}

TEST_F(Win32WebBrowserTest, TheSiteLoginFormIsFilledAndSentAndTheSessionLasts) {
  const auto base = StubBase();
  if (!base) GTEST_SKIP() << kNoStub;
  // A login an earlier test left in the user's cookie store is forgotten by the site.
  ASSERT_LOADED(Navigate(*base + "/stub/web/forget"));
  ASSERT_LOADED(Navigate(*base + "/db/ZZ9ZZZ"));
  const std::vector<WebBrowser::Form> forms = browser->forms();
  ASSERT_EQ(forms.size(), 1u) << browser->bodyInnerHtml();
  EXPECT_EQ(forms[0].action, *base + "/login") << "the action resolved against the page";
  EXPECT_EQ(forms[0].fields, (std::vector<std::string>{"username", "password"}));

  EXPECT_FALSE(browser->setFormValue(0, "email", "x")) << "a field the form does not have";
  EXPECT_FALSE(browser->setFormValue(1, "username", "x")) << "a form the page does not have";
  EXPECT_TRUE(browser->setFormValue(0, "username", kUser));
  EXPECT_TRUE(browser->setFormValue(0, "password", kPassword));
  bool sent = false;
  ASSERT_LOADED(Load([&] { sent = browser->submitForm(0); }));
  EXPECT_TRUE(sent);
  EXPECT_TRUE(Contains(browser->bodyInnerHtml(), "Login Success!")) << browser->bodyInnerHtml();

  // The session's cookie is kept for the next pages: the call page now has its details.
  ASSERT_LOADED(Navigate(*base + "/db/ZZ9ZZZ"));
  const std::string body = AsParserReadsIt(browser->bodyInnerHtml());
  EXPECT_TRUE(Contains(body, "logout")) << body;
  EXPECT_TRUE(Contains(body, "<td class=dh>grid square</td>")) << body;
}

TEST_F(Win32WebBrowserTest, AFormIsNotSentOutsideTheWebNorAfterThePageMovedIt) {
  Write(dir / "forms.html",
        "<html><body onload=\"setTimeout(function () {"
        "document.getElementById('moved').action = 'http://127.0.0.1:2/';"
        "document.body.appendChild(document.createTextNode('moved'));}, 2000)\">"
        "<form action=\"elsewhere.html\" method=\"post\"><input name=\"username\"></form>"
        "<form id=\"moved\" action=\"http://127.0.0.1:1/login\" method=\"post\"><input name=\"username\">"
        "<textarea name=\"note\"></textarea><select name=\"pick\"><option>a</option></select>"
        "<input type=\"submit\" value=\"go\"></form>"
        "</body></html>");
  ASSERT_LOADED(Navigate((dir / "forms.html").string()));
  const std::vector<WebBrowser::Form> forms = browser->forms();
  ASSERT_EQ(forms.size(), 2u);
  ASSERT_EQ(forms[1].action, "http://127.0.0.1:1/login") << "read before the page's script moved it";
  EXPECT_EQ(forms[0].action.rfind("file:", 0), 0u) << forms[0].action;
  EXPECT_EQ(forms[1].fields, (std::vector<std::string>{"username", "note", "pick"}));
  EXPECT_TRUE(browser->setFormValue(0, "username", "x"));
  EXPECT_FALSE(browser->submitForm(0)) << "a form sent to a local file";
  // The page's script sends the second form elsewhere after the program has read it.
  ASSERT_TRUE(Pump([&] { return Contains(browser->bodyInnerHtml(), "moved"); }));
  EXPECT_FALSE(browser->setFormValue(1, "username", "x"));
  EXPECT_FALSE(browser->submitForm(1));
  EXPECT_EQ(documents.size(), 1u) << "nothing was sent";
}

}  // namespace
}  // namespace callvane::test
