#pragma once

#include <string>

namespace callvane {

// The previous-instance test: one running copy at a time (per user where the platform's
// link is per user; the program folder is the fallback scope).
class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
  // True when this process now holds the lock; false when another copy does.
  virtual bool acquire(const std::string& program_folder) = 0;
};

}  // namespace callvane
