#pragma once

#include <string>

namespace callvane {

// Opens a document or address in the user's default program, as the shell verb "Open".
// True when the program could be started.
class Shell {
 public:
  virtual ~Shell() = default;
  virtual bool open(const std::string& target) = 0;
};

}  // namespace callvane
