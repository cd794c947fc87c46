/*
 * Keeps the engine's cookie store and the web session in step, with Netscape cookie-file lines as
 * the common form. Signals from the store reach the session through added and removed, while
 * pushSessionCookies carries changes the other way. Both directions consult or update shared_, so
 * a value already known to both is not pushed again.
 */
#include "gui/web/SiteCookieBridge.h"

#include <QDateTime>
#include <QNetworkCookie>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <sstream>
#include <vector>

#include "platform/headless/WebSession.h"

namespace callvane {
namespace {

constexpr const char* kHttpOnlyPrefix = "#HttpOnly_";

// Empty fields are kept, so "a\t\tb" gives three fields and an empty line gives one.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (true) {
    const std::size_t tab = line.find('\t', from);
    // At the last field tab is npos, and the oversized length makes substr take the rest of the
    // line.
    out.push_back(line.substr(from, tab - from));
    if (tab == std::string::npos) return out;
    from = tab + 1;
  }
}

// Domain, path and name: what makes two cookies the same cookie.
std::string KeyOf(const std::string& line) {
  std::vector<std::string> f = Fields(line);
  // An empty key marks a line that is no cookie, and pushSessionCookies skips it.
  if (f.size() < 7) return {};
  std::string domain = f[0];
  if (domain.rfind(kHttpOnlyPrefix, 0) == 0) domain.erase(0, std::char_traits<char>::length(kHttpOnlyPrefix));
  // Without its dot, a whole-domain cookie has the same key as a host-only one with the same host,
  // path and name.
  if (!domain.empty() && domain[0] == '.') domain.erase(0, 1);
  return domain + '\t' + f[2] + '\t' + f[5];
}

std::string ValueOf(const std::string& line) {
  std::vector<std::string> f = Fields(line);
  return f.size() < 7 ? std::string() : f[6];
}

std::string Utf8(const QByteArray& bytes) {
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

SiteCookieBridge::SiteCookieBridge(QWebEngineCookieStore& store, WebSession& session)
    : store_(store), session_(session) {
  // The store is also the context object of both connections, which lets the destructor find them
  // by naming it as receiver.
  QObject::connect(&store_, &QWebEngineCookieStore::cookieAdded, &store_,
                   [this](const QNetworkCookie& cookie) { added(cookie); });
  QObject::connect(&store_, &QWebEngineCookieStore::cookieRemoved, &store_,
                   [this](const QNetworkCookie& cookie) { removed(cookie); });
}

SiteCookieBridge::~SiteCookieBridge() {
  // The connected lambdas hold this, so a later signal from the store would otherwise reach a
  // destroyed bridge.
  QObject::disconnect(&store_, nullptr, &store_, nullptr);
}

std::string SiteCookieBridge::ToNetscapeLine(const QNetworkCookie& cookie) {
  const std::string domain = cookie.domain().toStdString();
  const bool whole_domain = !domain.empty() && domain[0] == '.';
  const std::string path = cookie.path().isEmpty() ? std::string("/") : cookie.path().toStdString();
  // Zero stands for a session cookie, and FromNetscapeLine leaves the expiry date unset when it
  // reads it.
  const long long expires = cookie.isSessionCookie() ? 0 : cookie.expirationDate().toSecsSinceEpoch();
  std::ostringstream line;
  line << (cookie.isHttpOnly() ? kHttpOnlyPrefix : "") << domain << '\t' << (whole_domain ? "TRUE" : "FALSE")
       << '\t' << path << '\t' << (cookie.isSecure() ? "TRUE" : "FALSE") << '\t'
       << (expires > 0 ? expires : 0) << '\t' << Utf8(cookie.name()) << '\t' << Utf8(cookie.value());
  return line.str();
}

bool SiteCookieBridge::FromNetscapeLine(const std::string& line, QNetworkCookie& cookie,
                                        std::string& origin) {
  std::vector<std::string> f = Fields(line);
  // The seven fields are domain, whole-domain flag, path, secure flag, expiry, name and value. The
  // value may be empty but the name may not.
  if (f.size() < 7 || f[5].empty()) return false;
  std::string domain = f[0];
  const bool http_only = domain.rfind(kHttpOnlyPrefix, 0) == 0;
  if (http_only) domain.erase(0, std::char_traits<char>::length(kHttpOnlyPrefix));
  // The prefix had to come off first: a "#" still in front now means a comment line.
  if (domain.empty() || domain[0] == '#') return false;
  const bool whole_domain = f[1] == "TRUE";
  const std::string host = domain[0] == '.' ? domain.substr(1) : domain;
  const bool secure = f[3] == "TRUE";

  cookie = QNetworkCookie(QByteArray::fromStdString(f[5]), QByteArray::fromStdString(f[6]));
  // A cookie without a domain is the origin host's own, as the site set it.
  if (whole_domain) cookie.setDomain(QString::fromStdString("." + host));
  cookie.setPath(QString::fromStdString(f[2].empty() ? "/" : f[2]));
  cookie.setSecure(secure);
  cookie.setHttpOnly(http_only);
  const long long expires = std::atoll(f[4].c_str());
  if (expires > 0) cookie.setExpirationDate(QDateTime::fromSecsSinceEpoch(expires));
  // The origin gives a host-only cookie its host, and its scheme follows the secure flag.
  origin = (secure ? "https://" : "http://") + host + "/";
  return true;
}

void SiteCookieBridge::added(const QNetworkCookie& cookie) {
  const std::string line = ToNetscapeLine(cookie);
  // With the line recorded here, the next pushSessionCookies sees the same value and does not send
  // it back to the engine.
  shared_[KeyOf(line)] = line;
  session_.addCookie(line);
}

void SiteCookieBridge::removed(const QNetworkCookie& cookie) {
  const std::string line = ToNetscapeLine(cookie);
  const auto it = shared_.find(KeyOf(line));
  // The engine also drops a value it replaces; only a value both sides still share goes.
  if (it == shared_.end() || ValueOf(it->second) != ValueOf(line)) return;
  shared_.erase(it);
  std::vector<std::string> f = Fields(line);
  // The session is told of a removal by adding the cookie again as expired. The value is 1 because
  // 0 would make it a session cookie.
  f[4] = "1";  // long expired
  std::string expired;
  for (std::size_t i = 0; i < f.size(); ++i) expired += (i ? "\t" : "") + f[i];
  session_.addCookie(expired);
}

void SiteCookieBridge::pushSessionCookies() {
  // If two lines have the same key, the later one wins.
  std::map<std::string, std::string> now;
  std::istringstream lines(session_.cookies());
  for (std::string line; std::getline(lines, line);) {
    const std::string key = KeyOf(line);
    if (!key.empty()) now[key] = line;
  }
  for (const auto& [key, line] : now) {
    const auto it = shared_.find(key);
    // Only values are compared, so a line that differs just in its expiry is not sent again.
    if (it != shared_.end() && ValueOf(it->second) == ValueOf(line)) continue;
    QNetworkCookie cookie;
    std::string origin;
    if (!FromNetscapeLine(line, cookie, origin)) continue;
    shared_[key] = line;
    store_.setCookie(cookie, QUrl(QString::fromStdString(origin)));
  }
  // What is in shared_ but no longer in the session was dropped there, so it leaves the engine
  // too. erase returns the next entry, which keeps the loop valid.
  for (auto it = shared_.begin(); it != shared_.end();) {
    if (now.count(it->first)) {
      ++it;
      continue;
    }
    QNetworkCookie cookie;
    std::string origin;
    if (FromNetscapeLine(it->second, cookie, origin))
      store_.deleteCookie(cookie, QUrl(QString::fromStdString(origin)));
    it = shared_.erase(it);
  }
}

}  // namespace callvane
