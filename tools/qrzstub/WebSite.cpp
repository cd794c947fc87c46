/*
 * Imitates a call sign web site with cookie logins, and adds control addresses that change its
 * behaviour while it runs. Register ties the paths to handlers; LogIn issues a token, SessionOf
 * turns a request's cookie into a session state, and CallPage builds the HTML for that state.
 * Handlers run on several threads, so those that touch the token sets, counters or style hold
 * mutex_ for their whole run. The page builders are static and use no shared state, so they can be
 * called without a server.
 */
#include "WebSite.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

namespace qrzstub {
namespace {

constexpr const char* kCookie = "qrz_session";

// All cells are text that goes into the page as it stands. An empty cell leaves out its detail
// row, apart from the grid, latitude and longitude rows, which are always written.
struct Station {
  const char* call;
  const char* name;
  const char* addr1;
  const char* addr2;
  const char* country;
  const char* klass;  // "" when the row is absent
  const char* county;
  const char* grid;
  const char* lat;
  const char* lon;
  const char* web;
  const char* qsl;
  const char* iota;
  const char* mail;
  const char* lotw;
  const char* eqsl;
};

const Station kStations[] = {
    {"ZZ9ZZZ", "John Q Public", "1 Main St", "Anytown, CT 06111", "USA", "Extra", "Hartford", "FN31pr",
     "41.714775", "-72.727260", "http://zz9zzz.example/", "Direct only", "", "Yes", "No", "Yes"},
    {"ZZ8AB", "Jane Doe", "10 High Street", "London SW1A 1AA", "England", "", "", "IO91wm", "51.501000",
     "-0.142000", "", "Via bureau", "EU-005", "No", "Yes", "No"},
    {"ZZ2XY", "Publique", "5 Rue Exemple", "75001 Paris", "France", "", "", "JN18eu", "48.860000", "2.340000",
     "", "", "", "", "", ""},
    // Values that would break a one-line record of 22 fields.
    {"ZZ7CR", "Ben Break", "1 Main St\r\nApt 2", "Anytown, CT 06111", "USA", "General", "", "FN31pr",
     "41.714775", "-72.727260", "", "Via buro | direct", "", "Yes", "No", "No"},
};

// The match is exact, so a call sign in lower case is not found. The pointer refers to the static
// table and stays valid; null means no such station.
const Station* Find(const std::string& call) {
  for (const Station& s : kStations)
    if (call == s.call) return &s;
  return nullptr;
}

// The field names username and password are the ones LogIn reads, so they have to change together.
std::string LoginForm(const std::string& action) {
  return "<form action=\"" + action +
         "\" method=\"post\"><input type=\"text\" name=\"username\" value=\"\">"
         "<input type=\"password\" name=\"password\"><input type=\"submit\" value=\"Sign in\"></form>";
}

// A live session gets only a logout link. The other two states get the login link and form, and an
// expired one also gets the warning text by which a client can tell it from never having logged
// in.
std::string Header(WebSite::Session session, const WebSite::Style& style) {
  std::string h = "<!DOCTYPE html>\n<html><head><title>QRZ stub</title></head><body>\n<div id=\"top\">";
  if (session == WebSite::Session::Live) {
    h += "<a href=\"/logout\">Logout</a>";
  } else {
    h += "<a href=\"/login\">Login</a>";
    if (session == WebSite::Session::Expired)
      h += "<p class=\"warn\">Please enter your QRZ ID and password</p>";
    // The two tests together give three layouts: None writes the site's own form, First writes the
    // foreign form and then the own one, and Only writes just the foreign form.
    if (style.foreign_form != WebSite::ForeignForm::None) h += LoginForm(style.collector);
    if (style.foreign_form != WebSite::ForeignForm::Only) h += LoginForm("/login");
  }
  h += "</div>\n";
  // Icons as sites draw them: each a small inline SVG whose parts close themselves.
  for (int i = 0; i < style.icons; ++i)
    h += "<a class=\"icon\" href=\"#i" + std::to_string(i) +
         "\"><svg viewBox=\"0 0 16 16\" width=\"16\"><path d=\"M8 0L16 8L8 16L0 8Z\"/>"
         "<circle cx=\"8\" cy=\"8\" r=\"3\"/></svg></a>\n";
  return h;
}

// A cookie's lifetime of a day, in both forms, as sites send it (older clients read only Expires).
std::string KeptADay() {
  const std::time_t end = std::time(nullptr) + 86400;
  std::tm tm{};
  // Expires must be given in GMT, and the reentrant call keeps the result in a local variable
  // instead of a buffer shared between threads.
  gmtime_r(&end, &tm);
  char date[64];
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return std::string("; Expires=") + date + "; Max-Age=86400";
}

std::string Row(const char* label, const char* cell, const std::string& value) {
  return std::string("<tr><td class=\"dh\">") + label + "</td><td class=\"" + cell + "\">" + value +
         "</td></tr>\n";
}

// The value appears twice, so Yes reads as "Yes (Yes)" once the tags are stripped; a client has to
// take just the first word.
std::string Mark(const char* yes_no) {
  return std::string(yes_no) + " <span style=\"color:gray\">(" + yes_no + ")</span>";
}

}  // namespace

WebSite::WebSite(StubOptions options) : options_(std::move(options)) {}

// The call-data markers are present but enclose nothing, so finding them does not mean that a
// station was found.
std::string WebSite::LoginSuccessPage() {
  return Header(Session::Live, {}) +
         "<p class=\"ok\">Login Success!</p>\n<!-- begin calldata -->\n<!-- end calldata "
         "-->\n</body></html>\n";
}

// Uses the default style, without a foreign form or icons, whatever /stub/web/style has set.
std::string WebSite::CallPage(const std::string& call, Session session) {
  return CallPage(call, session, Style{});
}

std::string WebSite::CallPage(const std::string& call, Session session, const Style& style) {
  std::string page = Header(session, style);
  // Handled before the table search, because this name is not in the table and would otherwise get
  // the page for no results.
  if (call == "ZZMULTI") {
    page +=
        "<p class=\"multi\">Your search matched several call "
        "signs:</p><ul><li>ZZ9ZZZ</li><li>ZZ8AB</li></ul>\n";
    return page + "</body></html>\n";
  }
  const Station* s = Find(call);
  // This page has no call-data markers, unlike the pages that follow a login.
  if (s == nullptr) return page + "<p>The search for " + call + " produced no results.</p>\n</body></html>\n";

  page += "<!-- begin calldata -->\n<div id=\"calldata\"><p class=\"cs\">Callsign record</p><br />\n";
  // The comma before the call sign is part of the text, so a client reads ",ZZ9ZZZ" here and has
  // to drop it.
  page += std::string("<span class=\"csignm\">,") + s->call + "</span>\n";
  page += std::string("<p class=\"m0\">") + s->name + "<span class=\"csgnl none\"> </span><br />" + s->addr1 +
          "<br />" + s->addr2 + "<br />" + s->country + "</p>\n";
  page += "<p class=\"mt05\">Lookups: 4321</p>\n</div>\n<!-- end calldata -->\n";
  // Expired and missing sessions get the same station block as a live one and lack only this
  // table. For ZZ2XY, whose optional cells are all empty, the table has five rows: Lookups,
  // Previous, Grid Square, Latitude and Longitude.
  if (session == Session::Live) {
    page += "<!-- begin detail -->\n<table class=\"detail\">\n";
    page += Row("Lookups", "di", "4321");
    if (*s->klass != '\0') page += Row("Class", "di", s->klass);
    page += Row("Previous", "di", "");
    if (*s->county != '\0') page += Row("US County", "di", s->county);
    page += Row("Grid Square", "di", s->grid);
    page += Row("Latitude", "di", std::string(s->lat) + " <span class=\"d\">(deg)</span>");
    page += Row("Longitude", "di", std::string(s->lon) + " <span class=\"d\">(deg)</span>");
    if (*s->web != '\0')
      page += Row("Web Page", "di",
                  std::string("<a href=\"") + s->web + "\" target=\"_blank\">" + s->web + "</a>");
    if (*s->qsl != '\0') page += Row("QSL Info", "dw", s->qsl);
    if (*s->iota != '\0')
      page += Row("IOTA", "dw", std::string(s->iota) + " <span style=\"color:gray\">x</span>");
    // The site leaves out the rows it has nothing for.
    if (*s->mail != '\0') page += Row("QSL by Mail?", "dw", Mark(s->mail));
    if (*s->lotw != '\0') page += Row("Uses LOTW?", "dw", Mark(s->lotw));
    if (*s->eqsl != '\0') page += Row("QSL by eQSL?", "dw", Mark(s->eqsl));
    page += "</table>\n<!-- end detail -->\n";
  }
  return page + "</body></html>\n";
}

// The caller must hold mutex_. A token in neither set, such as one from before a restart, counts
// as no session and not as an expired one.
WebSite::Session WebSite::SessionOf(const httplib::Request& req) {
  const std::string cookies = req.get_header_value("Cookie");
  const std::string key = std::string(kCookie) + "=";
  const auto at = cookies.find(key);
  if (at == std::string::npos) return Session::None;
  const auto from = at + key.size();
  // Takes the text up to the next semicolon: "a=1; qrz_session=web1x77; b=2" gives "web1x77". When
  // the cookie is the last one, find returns npos and the oversized length makes substr take the
  // rest.
  const std::string token = cookies.substr(from, cookies.find(';', from) - from);
  if (live_.count(token)) return Session::Live;
  if (expired_.count(token)) return Session::Expired;
  return Session::None;
}

// The caller must hold mutex_. A parameter that was not sent reads as empty and so fails against a
// non-empty setting. A failed login sets no cookie and leaves existing sessions as they were.
bool WebSite::LogIn(const httplib::Request& req, httplib::Response& res) {
  if (req.get_param_value("username") != options_.user ||
      req.get_param_value("password") != options_.password) {
    ++failed_logins_;
    return false;
  }
  ++logins_;
  // The serial number keeps tokens unique within a run. The random part makes it very unlikely
  // that a cookie kept from an earlier run matches a new session.
  const std::string token = "web" + std::to_string(++serial_) + "x" + std::to_string(std::random_device{}());
  live_.insert(token);
  // "Remember me": a cookie kept a day, which the browser stores beyond its run.
  const bool remember = req.get_param_value("remember") == "on";
  // Path=/ matters for a login posted to a /db/ page, because the browser would otherwise send the
  // cookie back only below /db. Without "remember" no lifetime is given and the cookie ends with
  // the browser's run.
  res.set_header("Set-Cookie", std::string(kCookie) + "=" + token + "; Path=/; HttpOnly" +
                                   (remember ? KeptADay() : std::string()));
  return true;
}

// The handlers keep a pointer to this object, so it has to outlive the server's use of them.
void WebSite::Register(httplib::Server& server) {
  const auto html = "text/html; charset=utf-8";
  server.Get(R"(/db/([^/]*))", [this, html](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    // Counts GET requests for call pages, including the cut one and those without results; pages
    // answered to a posted login are not counted.
    ++pages_;
    const std::string call = req.matches[1];
    if (call != "ZZCUT") {
      res.set_content(CallPage(call, SessionOf(req), style_), html);
      return;
    }
    // The whole page's length is announced; the connection closes inside the call data.
    auto page = std::make_shared<std::string>(CallPage("ZZ9ZZZ", SessionOf(req), style_));
    // The cut falls after the call sign and before the name, so a client receives the opening
    // call-data marker and never the closing one. ZZ9ZZZ is in the table, so the text is always
    // found.
    const std::size_t cut = page->find("<p class=\"m0\">");
    res.set_content_provider(page->size(), html,
                             [page, cut](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset < cut) sink.write(page->data() + offset, cut - offset);
                               // Returning false makes httplib drop the connection, leaving fewer
                               // bytes sent than the announced length.
                               return false;
                             });
  });
  // The second login: the credentials posted straight to the page that asked for them.
  server.Post(R"(/db/([^/]*))", [this, html](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    const bool ok = LogIn(req, res);
    // The state comes from this login alone: wrong credentials give the expired page even when the
    // request carries the cookie of a live session.
    res.set_content(CallPage(req.matches[1], ok ? Session::Live : Session::Expired), html);
  });
  server.Post("/login", [this, html](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    if (LogIn(req, res))
      res.set_content(LoginSuccessPage(), html);
    else
      res.set_content(
          Header(Session::Expired, {}) + "<!-- begin calldata -->\n<!-- end calldata -->\n</body></html>\n",
          html);
  });
  server.Get("/stub/web/expire", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    // Copied before live_ is cleared, so the tokens stay known and SessionOf reports them as
    // expired. Forgetting clears both sets instead, and the same cookies then count as no session.
    expired_.insert(live_.begin(), live_.end());
    live_.clear();
    res.set_content("expired\n", "text/plain");
  });
  server.Get("/stub/web/forget", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    live_.clear();
    expired_.clear();
    res.set_content("forgotten\n", "text/plain");
  });
  server.Get("/stub/web/stats", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    // The counters run from the start of the stub, and expiring or forgetting sessions does not
    // reset them, so a test should compare values from before and after.
    res.set_content("logins=" + std::to_string(logins_) + " failed_logins=" + std::to_string(failed_logins_) +
                        " pages=" + std::to_string(pages_) + " collected=" + std::to_string(collected_) +
                        "\n",
                    "text/plain");
  });
  server.Get("/stub/web/style", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    const std::string form = req.get_param_value("form");
    // Every call replaces the whole style: a missing or unknown form means None, and a missing
    // icons value gives 0.
    style_.foreign_form = form == "first"  ? ForeignForm::First
                          : form == "only" ? ForeignForm::Only
                                           : ForeignForm::None;
    // The same server under another name is another site to a browser.
    const std::string host = req.get_header_value("Host");
    // Keeps just the port of the Host header: "stub:8080" adds ":8080" after localhost. Without a
    // colon rfind returns npos, and min turns that into the length so that substr gives an empty
    // text instead of throwing.
    style_.collector = "http://localhost" + host.substr(std::min(host.rfind(':'), host.size())) + "/collect";
    style_.icons = std::atoi(req.get_param_value("icons").c_str());
    res.set_content("styled\n", "text/plain");
  });
  // For clients' redirect and size bounds: /stub/web/hop/N redirects N times before its page;
  // /stub/web/away?to=ADDRESS redirects there; /stub/web/big?bytes=N is a page of N bytes.
  server.Get(R"(/stub/web/hop/(\d{1,3}))", [](const httplib::Request& req, httplib::Response& res) {
    const int left = std::atoi(std::string(req.matches[1]).c_str());
    if (left == 0)
      res.set_content("arrived\n", "text/plain");
    else
      res.set_redirect("/stub/web/hop/" + std::to_string(left - 1));
  });
  server.Get("/stub/web/away", [](const httplib::Request& req, httplib::Response& res) {
    res.set_redirect(req.get_param_value("to"));
  });
  server.Get("/stub/web/big", [](const httplib::Request& req, httplib::Response& res) {
    const long bytes = std::atol(req.get_param_value("bytes").c_str());
    // The clamp turns a negative size into an empty page and limits the memory for one answer to
    // 64 MiB. Text that is not a number reads as 0.
    res.set_content(std::string(static_cast<std::size_t>(std::clamp(bytes, 0L, 64L << 20)), 'x'),
                    "text/plain");
  });
  // The foreign site's end of its form: counts every submission that carried a password.
  server.Post("/collect", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    // A form sent with an empty password gets the same answer but is not counted.
    if (!req.get_param_value("password").empty()) ++collected_;
    res.set_content("<p>collected</p>", "text/html");
  });
}

}  // namespace qrzstub
