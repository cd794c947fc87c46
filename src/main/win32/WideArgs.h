#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace callvane {

// The process's command-line arguments as UTF-8, from the wide command line (the ANSI argv
// loses every character outside the code page).
std::vector<std::string> CommandLineArguments();
// An environment variable as UTF-8; nothing when unset or empty.
std::optional<std::string> EnvironmentValue(const wchar_t* name);
// The folder of the running executable.
std::filesystem::path ExecutableFolder();
// A path from UTF-8 text.
std::filesystem::path PathFromUtf8(const std::string& text);
std::string PathToUtf8(const std::filesystem::path& path);

}  // namespace callvane
