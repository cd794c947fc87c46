#pragma once

#include <string>
#include <string_view>

namespace callvane {

// The text with the contents of every element of a local name (any prefix) replaced by mask,
// as they stand: entities, CDATA and nested markup included, up to the matching close tag, or
// up to the next tag when the text is cut off there. Comments, CDATA sections and processing
// instructions are passed over. Works on any text, well-formed or not, in linear time.
std::string MaskElementContents(std::string_view text, std::string_view local_name, std::string_view mask);

}  // namespace callvane
