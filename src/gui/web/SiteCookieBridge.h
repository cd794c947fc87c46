#pragma once

#include <map>
#include <string>

class QNetworkCookie;
class QWebEngineCookieStore;

namespace callvane {

class WebSession;

// One site session for the browser engine and the program's own requests: cookies the engine
// receives go into the web session at once, and the session's cookies go into the engine before
// each of its loads. In memory only, for the run. Lives on the UI thread.
class SiteCookieBridge {
 public:
  SiteCookieBridge(QWebEngineCookieStore& store, WebSession& session);
  ~SiteCookieBridge();
  SiteCookieBridge(const SiteCookieBridge&) = delete;
  SiteCookieBridge& operator=(const SiteCookieBridge&) = delete;

  // Copies the session's cookies the engine does not have yet, and drops from the engine those
  // the session has dropped. Called before the engine loads a page.
  void pushSessionCookies();

  // A cookie as a line of the Netscape cookie-file form, and back (false: not a cookie line).
  static std::string ToNetscapeLine(const QNetworkCookie& cookie);
  static bool FromNetscapeLine(const std::string& line, QNetworkCookie& cookie, std::string& origin);

 private:
  void added(const QNetworkCookie& cookie);
  void removed(const QNetworkCookie& cookie);

  QWebEngineCookieStore& store_;
  WebSession& session_;
  // The cookies both sides are known to share: domain, path and name to the whole line.
  std::map<std::string, std::string> shared_;
};

}  // namespace callvane
