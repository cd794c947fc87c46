#pragma once

#include <filesystem>
#include <string>

namespace callvane {

// Why the running program cannot replace its own files with an update; empty when it can.
// It can when its executable lies in the program folder and the user may write there; a
// program under /usr, or in a folder the user cannot write, was installed by a package.
std::string WhyNotSelfUpdating(const std::filesystem::path& program_folder);

}  // namespace callvane
