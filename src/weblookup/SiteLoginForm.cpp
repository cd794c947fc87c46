/*
 * Picks the login form that may receive the site's credentials. Addresses are reduced to a
 * normalized scheme, host and port, and a form qualifies when its action matches one of the site's
 * own addresses and it holds both credential fields. Parsing is strict: an address that is not
 * http or https, or that could be read in two ways, yields nothing and so matches nothing.
 */
#include "weblookup/SiteLoginForm.h"

#include <algorithm>
#include <cctype>

namespace callvane {
namespace {

struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  // Compares plain text, so ParseOrigin must first bring letter case, port and the host's final
  // dot to one spelling.
  bool operator==(const Origin&) const = default;
};

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Scheme, host and port of an absolute http or https address.
std::optional<Origin> ParseOrigin(std::string_view url) {
  const auto colon = url.find("://");
  // A relative address has no "://" and is refused, not resolved against a page.
  if (colon == std::string_view::npos) return std::nullopt;
  Origin o;
  o.scheme = Lower(url.substr(0, colon));
  if (o.scheme != "http" && o.scheme != "https") return std::nullopt;
  std::string_view authority = url.substr(colon + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // User names, backslashes and blanks are read differently by different parsers: such an
  // address is on no site rather than on the one a parser happens to pick.
  if (std::any_of(authority.begin(), authority.end(),
                  [](char c) { return c == '@' || c == '\\' || static_cast<unsigned char>(c) <= ' '; }))
    return std::nullopt;
  std::string_view host = authority;
  std::string_view port;
  // An IPv6 host holds colons itself, so the port is looked for only after the closing bracket.
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return std::nullopt;
    if (!rest.empty()) port = rest.substr(1);
  } else if (const auto c = authority.rfind(':'); c != std::string_view::npos) {
    host = authority.substr(0, c);
    port = authority.substr(c + 1);
  }
  if (host.empty() || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  o.host = Lower(host);
  if (!o.host.empty() && o.host.back() == '.') o.host.pop_back();
  while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
  // Leading zeros are gone by now: for https a missing port and 0443 both give 443.
  o.port = port.empty() ? (o.scheme == "https" ? "443" : "80") : std::string(port);
  return o;
}

}  // namespace

bool SameOrigin(std::string_view a, std::string_view b) {
  const auto x = ParseOrigin(a);
  const auto y = ParseOrigin(b);
  // Both must parse, since two empty results would compare equal.
  return x && y && *x == *y;
}

std::optional<std::size_t> FindSiteLoginForm(const std::vector<WebBrowser::Form>& forms,
                                             const std::vector<std::string>& site_bases,
                                             std::string_view user_field, std::string_view password_field) {
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const WebBrowser::Form& form = forms[i];
    const bool on_site = std::any_of(site_bases.begin(), site_bases.end(),
                                     [&](const std::string& base) { return SameOrigin(form.action, base); });
    const auto has = [&](std::string_view field) {
      return std::find(form.fields.begin(), form.fields.end(), field) != form.fields.end();
    };
    // The earliest qualifying form wins; field names must match exactly, letter case included.
    if (on_site && has(user_field) && has(password_field)) return i;
  }
  return std::nullopt;
}

}  // namespace callvane
