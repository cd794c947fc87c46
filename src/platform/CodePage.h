#pragma once

#include <string>
#include <string_view>

namespace callvane {

// The program keeps text as UTF-8 inside; the link, Lookup.dat and ZIP names use the
// Windows code pages: ANSI is Windows-1252, OEM is code page 437.

// One Windows-1252 byte to UTF-8. The five unassigned bytes map to the C1 controls, as Windows does.
std::string AnsiCharToUtf8(unsigned char code);
std::string AnsiToUtf8(std::string_view ansi);
// UTF-8 to Windows-1252; characters without a byte become '?'. Malformed UTF-8 bytes are taken as Latin-1.
std::string Utf8ToAnsi(std::string_view utf8);
std::string OemToUtf8(std::string_view oem);

}  // namespace callvane
