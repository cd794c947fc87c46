#pragma once

#include <filesystem>
#include <iosfwd>

namespace callvane {

// Prepares the environment, makes the Qt application and runs the windowed program until its
// main window closes. The process's exit status.
int RunWindowed(int& argc, char** argv, const std::filesystem::path& program_folder, std::ostream& err);

}  // namespace callvane
