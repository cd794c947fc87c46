#pragma once

#include <string>
#include <string_view>

namespace callvane {

// A query value with every byte outside A-Z a-z 0-9 - . _ ~ written as %XX, so that a ';',
// '&', space or '#' in a user name, password or call sign cannot change the request.
std::string PercentEncode(std::string_view value);

}  // namespace callvane
