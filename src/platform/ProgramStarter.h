#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace callvane {

// Starts another program and returns at once, without waiting for it; the started program
// outlives this one. The file is made executable by its owner first (a downloaded program
// arrives without that mark). No shell takes part: the arguments reach the program as given.
// It runs in working_folder, or in this program's when that is empty. True when it was started.
class ProgramStarter {
 public:
  virtual ~ProgramStarter() = default;
  virtual bool start(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::filesystem::path& working_folder = {}) = 0;
};

}  // namespace callvane
