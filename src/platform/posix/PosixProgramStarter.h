#pragma once

#include "platform/ProgramStarter.h"

namespace callvane {

// posix_spawn in a session of its own, so the program goes on after this one ends; the
// child is reaped by a detached thread so no zombie is left while this one runs.
class PosixProgramStarter : public ProgramStarter {
 public:
  bool start(const std::filesystem::path& program, const std::vector<std::string>& args,
             const std::filesystem::path& working_folder = {}) override;
};

}  // namespace callvane
