#pragma once

#include "platform/Shell.h"

namespace callvane {

// ShellExecute with the verb "open".
class Win32Shell : public Shell {
 public:
  bool open(const std::string& target) override;
};

}  // namespace callvane
