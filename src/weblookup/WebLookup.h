#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace callvane {

class Application;
class InternetTransfer;
class WebBrowser;

// The web page lookup ("HTTP"): drives the main window's browser to the call sign's page,
// logs in to the site when the page asks for it, and parses the page into the result record.
// The lookup ends later than WebLookup2 returns: in a browser event, when HandleHTTP hands off.
class WebLookup {
 public:
  // The result record's append and hand-off routines (HandOffRecord false: nothing was handed off).
  struct RecordOutput {
    std::function<void(std::string_view)> LogRecordAppend;
    std::function<bool(std::string_view)> HandOffRecord;
  };

  // Logins (by form or by POST) within one lookup before the site's login is given up for the run.
  static constexpr int kMaxLoginsPerLookup = 3;

  static constexpr const char* kLoginSuccess = "Login Success!";
  static constexpr const char* kLogin = "Login";
  static constexpr const char* kLoginAgain = "Please enter your QRZ ID and password";
  static constexpr const char* kLogout = "Logout";
  static constexpr const char* kBeginCallData = "<!-- begin calldata -->";
  static constexpr const char* kNoResults = "produced no results.";
  static constexpr const char* kMulti = "multi";

  // inet carries the direct fetch and the login POST; it must share the browser's cookies.
  WebLookup(Application& app, WebBrowser& browser, InternetTransfer& inet, RecordOutput record);

  // Wires Subsystems::WebLookup2 and LookupTimeout and the browser's events to this object.
  void Attach();

  // A new lookup asked for from outside (the request hook, the test button): starts its login count.
  void StartLookup(std::string& call);
  void WebLookup2(const std::string& call);
  void ProcessPageSource();
  void GetDocumentText();
  // Fills and submits the site's login form; false when the page has none (nothing is sent).
  bool Login();
  void HandleHTTP(const std::string& page);

  // Event handlers of the main window.
  void source_Change();
  void WebBrowser1_DocumentComplete(const std::string& address);
  // True: the new window is refused.
  bool WebBrowser1_NewWindow2();
  void Timer1_Timer();
  void cmdBack_Click();
  void cmdForward_Click();
  void cmdGo_Click();
  void cmdRefresh_Click();
  void cmdStop_Click();
  void txtAddress_Change();

  // The texts of the boxes this lookup shows.
  static std::string LoginFailedText();
  static constexpr const char* kLoginFailedTitle = "Error..";
  static std::string LoginGivenUpText(const std::string& site_name);
  static constexpr const char* kTimeoutText = "I waited 45 seconds and recieved nothing from QRZ. ";

  std::string RequestURL;
  std::string PageSource;
  bool LookupHandedOff = false;
  bool FoundCallData = false;
  int LoginsThisLookup = 0;

 private:
  // Sets the hidden text box `source`; its change handler runs when the text differs.
  void SetSource(const std::string& text);
  // The bound of logins is reached: the user is told once and extended data goes off for the run.
  void GiveUpLogin();
  void NavigateToRequest();
  // The current lookup once more, now that the site's login is off for the run.
  void LookUpAgainWithoutLogin();

  Application& app_;
  WebBrowser& browser_;
  InternetTransfer& inet_;
  RecordOutput record_;
};

}  // namespace callvane
