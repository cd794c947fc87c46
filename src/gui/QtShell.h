#pragma once

#include "platform/Shell.h"

namespace callvane {

// Opens addresses and mail links in the desktop's default program.
class QtShell : public Shell {
 public:
  bool open(const std::string& target) override;
};

}  // namespace callvane
