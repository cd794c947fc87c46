#pragma once

#include <httplib.h>

#include <mutex>
#include <set>
#include <string>

#include "StubOptions.h"

namespace qrzstub {

// The QRZ web site as the web lookup sees it: "/db/CALL" pages with the call-data and detail
// markers, a login form posting to "/login" that sets a session cookie and answers
// "Login Success!", and a direct login by POST to "/db/CALL". Without a session the page holds
// the station but no detail rows and asks for a login; with a session that has expired it asks
// again ("Please enter your QRZ ID and password"). Call signs: ZZ9ZZZ (USA), ZZ8AB (England),
// ZZ2XY (a name without a space), ZZMULTI (a list of matches), ZZCUT (the ZZ9ZZZ page whose
// connection closes in the middle of the call data); any other produces no results.
//
// Test controls: GET /stub/web/expire makes every session ask for the login again,
// GET /stub/web/forget makes every session count as never logged in, GET /stub/web/stats
// counts logins, pages and credentials that reached the foreign collector.
// GET /stub/web/style?form=first|only|none&icons=N changes later pages: a login form of another
// site (its action is this server under the name "localhost", path /collect) before the site's
// own form or instead of it, and N inline SVG icons before the call data.
class WebSite {
 public:
  explicit WebSite(StubOptions options);
  void Register(httplib::Server& server);

  // The page source of a call sign's page, as the site sends it.
  enum class Session { None, Live, Expired };
  enum class ForeignForm { None, First, Only };
  struct Style {
    ForeignForm foreign_form = ForeignForm::None;
    // Where the foreign form sends what it is given.
    std::string collector;
    int icons = 0;
  };
  static std::string CallPage(const std::string& call, Session session, const Style& style);
  static std::string CallPage(const std::string& call, Session session);
  static std::string LoginSuccessPage();

 private:
  Session SessionOf(const httplib::Request& req);
  // A new session when the credentials match; its cookie is set on res.
  bool LogIn(const httplib::Request& req, httplib::Response& res);

  StubOptions options_;
  std::mutex mutex_;
  std::set<std::string> live_;
  std::set<std::string> expired_;
  unsigned serial_ = 0;
  int logins_ = 0;
  int failed_logins_ = 0;
  int pages_ = 0;
  int collected_ = 0;
  Style style_;
};

}  // namespace qrzstub
