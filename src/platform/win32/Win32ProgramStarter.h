#pragma once

#include <string>
#include <vector>

#include "platform/ProgramStarter.h"

namespace callvane {

// CreateProcessW with the program's path as the image to run and a command line quoted so
// that the started program's parser (CommandLineToArgvW and the C runtime's) gives back each
// argument as it was: no shell reads it. The program runs detached from this one's console,
// in a process group of its own, and keeps running when this one ends.
class Win32ProgramStarter : public ProgramStarter {
 public:
  bool start(const std::filesystem::path& program, const std::vector<std::string>& args,
             const std::filesystem::path& working_folder = {}) override;

  // The command line: the program quoted as the first word, then each argument quoted only
  // where it needs it, backslashes doubled only before a quote.
  static std::wstring CommandLine(const std::wstring& program, const std::vector<std::wstring>& args);
};

}  // namespace callvane
