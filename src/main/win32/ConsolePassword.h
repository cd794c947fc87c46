#pragma once

#include <optional>
#include <ostream>
#include <string>

namespace callvane {

// One line from standard input: on a console after the prompt (on err) with echo off, else as
// it comes (a pipe or file). The line ending is removed; nothing at end of input.
std::optional<std::string> ReadConsolePasswordLine(const std::string& prompt, std::ostream& err);

}  // namespace callvane
