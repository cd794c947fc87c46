// Cookies between the engine's form and the libcurl session's lines, both ways.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QNetworkCookie>
#include <string>

#include "gui/web/SiteCookieBridge.h"

namespace callvane::test {
namespace {

struct CookieCase {
  const char* name;
  const char* line;
  const char* origin;
  bool whole_domain;
  bool secure;
  bool http_only;
  long long expires;  // 0: a session cookie
};

class CookieLineTest : public ::testing::TestWithParam<CookieCase> {};

TEST_P(CookieLineTest, LineToCookieAndBack) {
  const CookieCase& c = GetParam();
  QNetworkCookie cookie;
  std::string origin;
  ASSERT_TRUE(SiteCookieBridge::FromNetscapeLine(c.line, cookie, origin));
  EXPECT_EQ(origin, c.origin);
  // A cookie of the host alone carries no domain, so the engine takes it as the origin's own.
  EXPECT_EQ(cookie.domain().startsWith('.'), c.whole_domain);
  EXPECT_EQ(cookie.domain().isEmpty(), !c.whole_domain);
  EXPECT_EQ(cookie.isSecure(), c.secure);
  EXPECT_EQ(cookie.isHttpOnly(), c.http_only);
  EXPECT_EQ(cookie.isSessionCookie(), c.expires == 0);
  if (c.expires != 0) {
    EXPECT_EQ(cookie.expirationDate().toSecsSinceEpoch(), c.expires);
  }

  // The engine reports a cookie with the domain it was stored under.
  if (!c.whole_domain)
    cookie.setDomain(QString::fromStdString(origin.substr(origin.find("//") + 2)).chopped(1));
  EXPECT_EQ(SiteCookieBridge::ToNetscapeLine(cookie), c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Cookies, CookieLineTest,
    ::testing::Values(CookieCase{"HostSession", "127.0.0.1\tFALSE\t/\tFALSE\t0\tqrz_session\tweb1x2",
                                 "http://127.0.0.1/", false, false, false, 0},
                      CookieCase{"HostHttpOnly",
                                 "#HttpOnly_127.0.0.1\tFALSE\t/db\tFALSE\t0\tqrz_session\tweb1x2",
                                 "http://127.0.0.1/", false, false, true, 0},
                      CookieCase{"DomainSecureExpiring",
                                 ".qrz.example\tTRUE\t/\tTRUE\t2000000000\tsid\ta=b c",
                                 "https://qrz.example/", true, true, false, 2000000000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CookieLine, LinesThatAreNoCookiesAreRefused) {
  for (const char* line : {"", "# Netscape HTTP Cookie File", "127.0.0.1\tFALSE\t/",
                           "\tFALSE\t/\tFALSE\t0\tn\tv", "127.0.0.1\tFALSE\t/\tFALSE\t0\t\tv"}) {
    QNetworkCookie cookie;
    std::string origin;
    EXPECT_FALSE(SiteCookieBridge::FromNetscapeLine(line, cookie, origin)) << line;
  }
}

}  // namespace
}  // namespace callvane::test
