#pragma once

#include <filesystem>

namespace callvane {

// Whether some process runs this program file: a running image cannot be opened unshared for
// deletion on Windows, and a process whose image is the file counts too (Wine lets that open
// through while the program still runs). A missing file runs nowhere.
bool ProgramFileInUse(const std::filesystem::path& program);

}  // namespace callvane
