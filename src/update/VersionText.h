#pragma once

#include <string>
#include <string_view>

namespace callvane {

// The form in which versions are compared: every "." removed, blanks trimmed ("1.1.53" -> "1153").
std::string VersionComparisonForm(std::string_view text);

// The version file names a newer version: its comparison form is a non-empty run of digits that
// sorts after the running one's, text against text (so "2" is newer than "1153", "11100" is not).
bool IsNewerVersion(std::string_view fetched_form, std::string_view running_form);

}  // namespace callvane
