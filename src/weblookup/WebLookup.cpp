#include "weblookup/WebLookup.h"

#include <chrono>
#include <exception>

#include "app/Application.h"
#include "app/Step.h"
#include "platform/Dialogs.h"
#include "platform/EventLoop.h"
#include "platform/InternetTransfer.h"
#include "platform/PercentEncode.h"
#include "platform/WebBrowser.h"
#include "platform/WindowSystem.h"
#include "weblookup/PageParser.h"
#include "weblookup/SiteLoginForm.h"

namespace callvane {
namespace {

using namespace std::chrono_literals;

bool Contains(std::string_view text, std::string_view what) {
  return text.find(what) != std::string_view::npos;
}

}  // namespace

WebLookup::WebLookup(Application& app, WebBrowser& browser, InternetTransfer& inet, RecordOutput record)
    : app_(app), browser_(browser), inet_(inet), record_(std::move(record)) {}

void WebLookup::Attach() {
  app_.subsystems.WebLookup2 = [this](std::string& call) { StartLookup(call); };
  app_.subsystems.LookupTimeout = [this] { Timer1_Timer(); };
  browser_.onDocumentComplete = [this](const std::string& address) { WebBrowser1_DocumentComplete(address); };
  browser_.onNewWindow = [this] { return WebBrowser1_NewWindow2(); };
}

std::string WebLookup::LoginFailedText() {
  return "Login to QRZ has failed!\r\nPlease check your password and try again.\r\n"
         "Until this is resolved lookup of extended data has been turned off.\r\n"
         "Click the Set Username and Password menu selection above to fix this issue.";
}

std::string WebLookup::LoginGivenUpText(const std::string& site_name) {
  return "Login to " + site_name + " did not succeed after " + std::to_string(kMaxLoginsPerLookup) +
         " tries.\r\nPlease check your username and password.\r\n"
         "Until this is resolved lookup of extended data has been turned off.";
}

void WebLookup::StartLookup(std::string& call) {
  LoginsThisLookup = 0;
  // Every lookup has its timeout, not only the first of the run.
  app_.main.Timer1.setEnabled(true);
  WebLookup2(call);
}

void WebLookup::WebLookup2(const std::string& call_in) {
  const std::string call = call_in;  // may be LookupCall itself
  ProgramState& st = app_.state;
  const DebugLog& log = app_.log;
  MainWindowView& view = app_.main.view();
  // Each step runs on its own; a failure is logged and the next step runs.
  auto step = [&](int line, auto&& f) {
    try {
      f();
    } catch (const std::exception& e) {
      if (log.Debug)
        log.DebugWrite(
            "mWebLookup2 ERROR!  -> ",
            std::string(e.what()) + "\r\nin Callvane.mWebLookup.WebLookup2 at line " + std::to_string(line));
    }
  };

  step(1, [&] {
    if (log.Debug) log.DebugWrite("mWebLookup2 TopofWeblookup  -> ", call);
  });
  step(2, [&] {
    st.DoingLookup = true;
    LookupHandedOff = false;
    st.LookupCall = call;
    // A result read in an earlier lookup must not hide this lookup's documents.
    FoundCallData = false;
  });
  step(3, [&] {
    view.setVisible(MainControl::lblLookupCallsign, false);
    view.setVisible(MainControl::lbllabel1, false);
    SetSource("");
  });
  step(4, [&] { RequestURL = app_.config.WebBase + "/db/" + call; });
  step(5, [&] {
    if (log.Debug)
      log.DebugWrite("mWebLookup2 sURL  -> ", RequestURL + "     " + (st.WindowMinimized ? "True" : "False"));
  });
  if (st.WindowMinimized) {
    std::string page;
    bool fetched = false;
    step(6, [&] {
      FetchResult r = inet_.fetchText(RequestURL);
      fetched = r.ok();
      if (!fetched && log.Debug)
        log.DebugWrite("mWebLookup2 ERROR!  -> ",
                       r.error + "\r\nin Callvane.mWebLookup.WebLookup2 at line 6");
      // What arrived before a failure is a cut page: it must not be read as the station's data.
      if (fetched) page = std::move(r.body);
    });
    if (!Contains(page, kLogin)) {
      // The site session counts as logged in: parse the source without the browser.
      step(7, [&] {
        log.TimedDebugWrite("IsMinimizedAlready logged in Process Source ", RequestURL);
        app_.platform.loop.sleep(500ms);
        browser_.clearBody();
        view.setText(MainControl::txtAddress, RequestURL);
        browser_.setSilent(true);
        PageSource = page;
        ProcessPageSource();
      });
      // Nothing could be read: Logger32 is sent to the web site rather than left waiting.
      if (!fetched) step(10, [&] { HandleHTTP(page); });
    } else {
      step(8, [&] {
        log.TimedDebugWrite("IsMinimized Not logged in useBrowser", RequestURL);
        NavigateToRequest();
      });
    }
  } else {
    step(9, [&] {
      log.TimedDebugWrite("Not Minimized useBrowser", RequestURL);
      NavigateToRequest();
    });
  }
}

void WebLookup::NavigateToRequest() {
  app_.main.view().setText(MainControl::txtAddress, RequestURL);
  browser_.setSilent(true);
  browser_.navigate(RequestURL);
}

void WebLookup::ProcessPageSource() {
  Step([&] {
    if (!PageSource.empty() && (Contains(PageSource, kBeginCallData) || Contains(PageSource, kNoResults) ||
                                Contains(PageSource, kMulti))) {
      const std::string page = PageSource;
      HandleHTTP(page);
    }
  });
}

void WebLookup::WebBrowser1_DocumentComplete(const std::string&) {
  Step([&] {
    const DebugLog& log = app_.log;
    if (LookupHandedOff) return;
    if (FoundCallData && app_.state.LoggedIn) {
      if (log.Debug)
        log.DebugWrite("WebBrowser1_Documentcomplete FoundCallData=True Loggedin=True Exiting -> ", "");
      return;
    }
    if (log.Debug) log.DebugWrite("WebBrowser1_Documentcomplete Next GetDocumenttext-> ", "");
    GetDocumentText();
  });
}

void WebLookup::GetDocumentText() {
  Step([&] {
    const DebugLog& log = app_.log;
    const std::string text = browser_.bodyInnerHtml();
    if (text.empty()) {
      FoundCallData = false;
      if (log.Debug) log.DebugWrite("GetDocumenttext  -> ", "Doc has no Data");
      return;
    }
    if (log.Debug) log.DebugWrite("GetDocUmentText Docinner  -> ", text);
    // One copy into source per document: a page with several markers is handled once.
    const auto no_results = text.find(kNoResults);
    const bool says_no_results = no_results != std::string::npos && no_results > 0;
    if (says_no_results && log.Debug) log.DebugWrite("GetDocUmentText Produced No Results -> ", "");
    // A list of matches goes to the parser too, which sends Logger32 to the web site.
    if (Contains(text, kBeginCallData) || says_no_results || Contains(text, kMulti)) {
      FoundCallData = true;
      SetSource(text);
    }
  });
}

void WebLookup::SetSource(const std::string& text) {
  MainWindowView& view = app_.main.view();
  if (view.text(MainControl::source) == text) return;
  view.setText(MainControl::source, text);
  source_Change();
}

void WebLookup::GiveUpLogin() {
  // The site keeps asking: no more logins this run; the lookup runs again without one.
  app_.state.HTTPUseExtendedData = false;
  if (app_.log.Debug) app_.log.DebugWrite("Source.text Changed  -> ", "Login given up");
  app_.platform.dialogs.messageBox(LoginGivenUpText(app_.config.ServiceSiteName), Dialogs::Buttons::Ok,
                                   Dialogs::Icon::None, kLoginFailedTitle);
}

void WebLookup::source_Change() {
  Step([&] {
    ProgramState& st = app_.state;
    DebugLog& log = app_.log;
    const std::string text = app_.main.view().text(MainControl::source);

    // 1.
    if (log.Debug) {
      log.DebugWrite("-----Start Of Source.text--------  -> ", "");
      log.DebugWrite("Source.text Changed  -> ", text);
    }
    // 2, 3.
    if (st.WindowVisibilityState == "Invisible") {
      if (log.Debug) log.DebugWrite("Source.text Changed  -> ", "Exit Reason=invisible");
      return;
    }
    if (text.empty()) {
      if (log.Debug) log.DebugWrite("Source.text Changed  -> ", "Exit Source.text=Empty");
      return;
    }
    // 4. The login succeeded: look the call sign up again.
    if (Contains(text, kLoginSuccess)) {
      st.LoggedIn = true;
      if (log.Debug) log.DebugWrite("Source.texthangedLogin Success!  -> ", "");
      WebLookup2(st.LookupCall);
      return;
    }
    // A login that steps 5 or 6 would start, past the bound of logins for one lookup.
    const bool asks_login = Contains(text, kLogin) && st.HTTPUseExtendedData;
    if (asks_login && LoginsThisLookup >= kMaxLoginsPerLookup &&
        (Contains(text, kLoginAgain) || (!st.LoggedIn && st.UserName != "Not Set"))) {
      GiveUpLogin();
      LookUpAgainWithoutLogin();
      return;
    }
    // 5. Second login: the site asks again; post the credentials directly.
    if (asks_login && Contains(text, kLoginAgain)) {
      ++LoginsThisLookup;
      log.AddSecret(st.UserPassword);
      const std::string user_part = "username=" + PercentEncode(st.UserName) + "&password=";
      log.TimedDebugWrite("2nd Login Sent", user_part);
      inet_.execute(browser_.locationUrl(), "POST", user_part + PercentEncode(st.UserPassword), "");
      app_.platform.loop.sleep(2000ms);
      WebLookup2(st.LookupCall);
      return;
    }
    // 6. First login, through the page's form.
    if (asks_login) {
      if (st.LoggedIn) {
        app_.platform.dialogs.messageBox(LoginFailedText(), Dialogs::Buttons::Ok, Dialogs::Icon::None,
                                         kLoginFailedTitle);
        st.HTTPUseExtendedData = false;
        st.LoggedIn = false;
        LookUpAgainWithoutLogin();
        return;
      }
      if (st.UserName == "Not Set") Subsystems::Call(app_.subsystems.mnuSetUsernameandPassword_Click);
      if (st.UserName != "Not Set") {
        log.TimedDebugWrite("1st Login Started", "");
        // Without the site's own login form the page is taken as it shows.
        if (Login()) {
          ++LoginsThisLookup;
          SetSource("");
          return;
        }
      }
    }
    // 7.
    if (Contains(PageSource, kLogout)) st.LoggedIn = true;
    // 8. A result: call data from the browser only while the window is shown.
    if ((Contains(text, kBeginCallData) && !st.WindowMinimized) || Contains(text, kNoResults) ||
        Contains(text, kMulti)) {
      if (log.Debug) {
        std::size_t chars = 0;
        for (char c : text)
          if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
        log.DebugWrite("-----Length Of Source.text--------  -> ", std::to_string(chars));
      }
      HandleHTTP(text);
    }
    // 9.
    SetSource("");
  });
}

void WebLookup::LookUpAgainWithoutLogin() {
  // A box pumps messages: the lookup may have ended meanwhile (the window was hidden).
  if (!app_.state.DoingLookup || LookupHandedOff) return;
  WebLookup2(app_.state.LookupCall);
}

bool WebLookup::Login() {
  ProgramState& st = app_.state;
  DebugLog& log = app_.log;
  // The credentials go only to a form that is sent to the web site itself.
  const auto form = FindSiteLoginForm(browser_.forms(), {app_.config.WebBase, app_.config.WebSecureBase},
                                      "username", "password");
  if (!form) {
    if (log.Debug)
      log.DebugWrite("Login  -> ", "No login form of " + app_.config.WebBase + " on the page; not logged in");
    return false;
  }
  log.AddSecret(st.UserPassword);
  browser_.setFormValue(*form, "username", st.UserName);
  browser_.setFormValue(*form, "password", st.UserPassword);
  if (!browser_.submitForm(*form)) return false;
  log.TimedDebugWrite("Login Submitted to QRZ", "");
  return true;
}

void WebLookup::HandleHTTP(const std::string& page) {
  ProgramState& st = app_.state;
  const DebugLog& log = app_.log;

  // 1. The parser for the form of the text.
  PageParserContext ctx{st.LookupRecord, st.LookupCall, app_.config.ServiceSiteName, log,
                        record_.LogRecordAppend};
  if (st.WindowMinimized) {
    ProcessHttp2(page, ctx);
  } else if (st.BrowserMajorVersion < 10) {
    if (log.Debug) log.DebugWrite("HandleHTTP Browser < 10  -> ", std::to_string(st.BrowserMajorVersion));
    ProcessHttp(page, ctx);
  } else {
    ProcessHttp3(page, ctx);
  }
  // 2, 3.
  app_.main.Timer1.setEnabled(false);
  if (log.Debug) {
    log.DebugWrite("HandleHTTP  -> ", st.LookupRecord);
    log.DebugWrite("HandleHTTP  -> ", "Lookup.dat");
  }
  // 4. A record that could not be handed off leaves the lookup as it is.
  if (!record_.HandOffRecord || !record_.HandOffRecord("HandleHTTP")) return;
  // 5.
  st.LookupRecord.clear();
  st.SearchString.clear();
  st.DoingLookup = false;
  LookupHandedOff = true;
  PageSource.clear();
  SetSource("");
  // 6-8. Logger32 gets the focus back; without its window the rest is skipped. A platform that
  // lets no program raise another's window refuses the focus: the window found counts as done.
  WindowSystem& windows = app_.platform.windows;
  const WindowHandle logger32 = windows.findWindow("Logger32");
  if (logger32 == 0) return;
  windows.setForegroundWindow(logger32);
  if (!st.SelectingLookupType && !st.SettingPassword) Subsystems::Call(app_.subsystems.CheckforUpdate);
  if (log.Debug) log.DebugWrite("HandleHTTP --Lookup Complete -> ", "");
}

bool WebLookup::WebBrowser1_NewWindow2() {
  return true;
}

void WebLookup::Timer1_Timer() {
  // The program closes: no second box while this one is up.
  app_.main.Timer1.setEnabled(false);
  app_.platform.dialogs.messageBox(kTimeoutText, Dialogs::Buttons::Ok, Dialogs::Icon::Information,
                                   "Callvane");
  app_.state.DoingLookup = false;
  app_.main.Unload();
}

void WebLookup::cmdBack_Click() {
  Step([&] { browser_.goBack(); });
}

void WebLookup::cmdForward_Click() {
  Step([&] { browser_.goForward(); });
}

void WebLookup::cmdGo_Click() {
  Step([&] { browser_.navigate(app_.main.view().text(MainControl::txtAddress)); });
}

void WebLookup::cmdRefresh_Click() {
  Step([&] { browser_.refresh(); });
}

void WebLookup::cmdStop_Click() {
  Step([&] { browser_.stop(); });
}

void WebLookup::txtAddress_Change() {
  MainWindowView& view = app_.main.view();
  if (view.text(MainControl::txtAddress) != RequestURL) view.setText(MainControl::txtAddress, RequestURL);
}

}  // namespace callvane
