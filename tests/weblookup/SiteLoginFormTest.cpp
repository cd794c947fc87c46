/*
 * Pins down two decisions that settle where a login may go: whether two addresses share an origin,
 * and which form of a page counts as the site's login form. The origin cases run as a table
 * against one fixed site, plus a few loopback pairs with explicit ports. The form cases pass lists
 * of action address and field names and expect the index of the first match, or nullopt. No
 * fixture state is involved, as both functions get their whole input as arguments.
 */
#include "weblookup/SiteLoginForm.h"

#include <gtest/gtest.h>

#include <string>

namespace callvane::test {
namespace {

struct OriginCase {
  const char* name;
  const char* address;
  bool on_site;  // same origin as https://www.qrz.com
};

class SameOriginTest : public ::testing::TestWithParam<OriginCase> {};

// Each address is tried on both sides of the comparison, so a result that depended on argument
// order would fail.
TEST_P(SameOriginTest, ComparesSchemeHostAndPort) {
  EXPECT_EQ(SameOrigin(GetParam().address, "https://www.qrz.com"), GetParam().on_site);
  EXPECT_EQ(SameOrigin("https://www.qrz.com", GetParam().address), GetParam().on_site);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, SameOriginTest,
    ::testing::Values(OriginCase{"PathAndQuery", "https://www.qrz.com/login?x=1#top", true},
                      OriginCase{"CaseOfSchemeAndHost", "HTTPS://WWW.QRZ.COM/login", true},
                      OriginCase{"DefaultPortWritten", "https://www.qrz.com:443/login", true},
                      OriginCase{"OtherPort", "https://www.qrz.com:8443/login", false},
                      OriginCase{"PlainHttp", "http://www.qrz.com/login", false},
                      OriginCase{"OtherScheme", "ftp://www.qrz.com/login", false},
                      OriginCase{"OtherHost", "https://qrz.com/login", false},
                      OriginCase{"SiteAsSubdomain", "https://www.qrz.com.collector.example/login", false},
                      OriginCase{"SiteAsUserName", "https://www.qrz.com@collector.example/login", false},
                      OriginCase{"Backslash", "https://www.qrz.com\\@collector.example/login", false},
                      OriginCase{"Relative", "/login", false}, OriginCase{"Empty", "", false},
                      OriginCase{"NoHost", "https:///login", false},
                      OriginCase{"BadPort", "https://www.qrz.com:44x/login", false}),
    [](const ::testing::TestParamInfo<OriginCase>& info) { return std::string(info.param.name); });

TEST(SameOriginTest, LoopbackWithPortsAndIpv6) {
  EXPECT_TRUE(SameOrigin("http://127.0.0.1:8080/db/X", "http://127.0.0.1:8080"));
  EXPECT_FALSE(SameOrigin("http://127.0.0.1:8081/login", "http://127.0.0.1:8080"));
  EXPECT_FALSE(SameOrigin("http://localhost:8080/login", "http://127.0.0.1:8080"));
  EXPECT_TRUE(SameOrigin("http://[::1]:80/login", "http://[::1]"));
  EXPECT_FALSE(SameOrigin("http://[::1]:81/login", "http://[::1]"));
}

TEST(FindSiteLoginFormTest, FirstFormOfEitherSiteAddressWithBothFields) {
  const std::vector<std::string> site = {"https://www.qrz.com", "https://secure.qrz.com"};
  const std::vector<std::string> both = {"username", "password", "submit"};
  using Forms = std::vector<WebBrowser::Form>;
  EXPECT_EQ(FindSiteLoginForm(Forms{{"https://secure.qrz.com/login", both}}, site, "username", "password"),
            0u);
  // The foreign form also has both fields but is passed over, so the answer is index 1.
  EXPECT_EQ(FindSiteLoginForm(Forms{{"https://evil.example/", both}, {"https://www.qrz.com/l", both}}, site,
                              "username", "password"),
            1u);
  EXPECT_EQ(FindSiteLoginForm(Forms{{"https://www.qrz.com/l", {"username"}}}, site, "username", "password"),
            std::nullopt);
  EXPECT_EQ(FindSiteLoginForm(Forms{}, site, "username", "password"), std::nullopt);
}

}  // namespace
}  // namespace callvane::test
