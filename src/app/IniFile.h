#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace callvane {

// Profile files: "[Section]" lines and "key=value" lines, CR LF. Sections and keys compare
// without regard to ASCII letter case. Every read reads the file anew; a write of the values this
// process stored last is skipped while the file's stamp shows it unchanged since.

// The value of key in section: blanks around it and one pair of enclosing quotes removed,
// cut to 254 characters. "" when the file, section or key is missing or unreadable.
std::string ReadIniFile(const std::filesystem::path& file, const std::string& section,
                        const std::string& key);
// The same without the cut, for values the program stores longer than that itself (the
// protected form of a long password).
std::string ReadIniFileWhole(const std::filesystem::path& file, const std::string& section,
                             const std::string& key);

// Only regular files up to a few MB are read; anything else (a folder, a pipe, a device, a
// larger file) reads as if it were missing.

// Sets key in section, creating the file and the section when needed and keeping every
// other line as it was. The file is replaced whole (a temporary file of a unique name, then
// rename) so that a crash never leaves it torn, and writers in other processes wait for each
// other, so none loses another's key. A new file is private to the user.
// False, with error (when given) saying why, when it could not be written: the file exists
// but cannot be read, or the section, key or value holds a control character (a line break
// would add lines of its own). A write that would leave the file as it is does not replace it.
bool WriteIniFile(const std::filesystem::path& file, const std::string& section, const std::string& key,
                  const std::string& value, std::string* error = nullptr);

// Several keys of one section as one replacement of the file, in the given order (a later
// value of the same key wins). Nothing is written when any of them cannot be.
using IniValues = std::vector<std::pair<std::string, std::string>>;
bool WriteIniFileValues(const std::filesystem::path& file, const std::string& section,
                        const IniValues& values, std::string* error = nullptr);

// Holds a character below 32 or DEL.
bool HasControlCharacter(std::string_view text);

}  // namespace callvane
