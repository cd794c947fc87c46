#pragma once

#include "platform/Shell.h"

namespace callvane {

// xdg-open, started directly with an argument vector (no shell), so the target is never
// read as a command.
class PosixShell : public Shell {
 public:
  bool open(const std::string& target) override;
};

}  // namespace callvane
