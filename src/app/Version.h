#pragma once

#include <string>

namespace callvane {

inline constexpr const char* kProgramTitle = "Callvane";

// major.minor.revision in plain decimal, as the settings and the About window show it.
inline std::string ProgramVersion() {
  return std::to_string(CALLVANE_VERSION_MAJOR) + "." + std::to_string(CALLVANE_VERSION_MINOR) + "." +
         std::to_string(CALLVANE_VERSION_PATCH);
}

}  // namespace callvane
