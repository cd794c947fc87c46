#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WebBrowser.h"

namespace callvane {

// True when both addresses have the same scheme, host and port (a missing port is the
// scheme's own). An address that cannot be read is on no site.
bool SameOrigin(std::string_view a, std::string_view b);

// The index of the first form that is sent to one of the site's addresses and holds both
// credential fields; nothing when no form qualifies, so the credentials go nowhere else.
std::optional<std::size_t> FindSiteLoginForm(const std::vector<WebBrowser::Form>& forms,
                                             const std::vector<std::string>& site_bases,
                                             std::string_view user_field, std::string_view password_field);

}  // namespace callvane
