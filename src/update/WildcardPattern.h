#pragma once

#include <string_view>

namespace callvane {

// Case-sensitive wildcard match on UTF-8 text, by characters: "*" any run, "?" one
// character, "#" one digit, "[list]" one character of the list (ranges like "a-z"
// allowed), "[!list]" one character not in it. An unclosed "[" matches itself.
bool WildcardMatch(std::string_view text, std::string_view pattern);

}  // namespace callvane
