#pragma once

#include <filesystem>
#include <string>

namespace callvane {

// Profile files: "[Section]" lines and "key=value" lines, CR LF. Sections and keys compare
// without regard to ASCII letter case. Nothing is cached: every call reads the file anew.

// The value of key in section: blanks around it and one pair of enclosing quotes removed,
// cut to 254 characters. "" when the file, section or key is missing or unreadable.
std::string ReadIniFile(const std::filesystem::path& file, const std::string& section,
                        const std::string& key);

// Sets key in section, creating the file and the section when needed and keeping every
// other line as it was. The file is replaced whole (temporary file, then rename) so that a
// crash never leaves it torn. False when it could not be written.
bool WriteIniFile(const std::filesystem::path& file, const std::string& section, const std::string& key,
                  const std::string& value);

}  // namespace callvane
