#pragma once

#include <filesystem>
#include <optional>

namespace callvane {

// The user's private folder for the program's runtime files: $XDG_RUNTIME_DIR/callvane, or
// /tmp/callvane-<uid> when that variable is unset. Created with mode 0700; nothing when it
// cannot be made, or when it belongs to someone else or others may enter it.
std::optional<std::filesystem::path> UserRuntimeDir();

}  // namespace callvane
