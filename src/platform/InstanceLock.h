#pragma once

#include <string>

namespace callvane {

// The previous-instance test: one running copy per program folder.
class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
  // True when this process now holds the lock for the folder; false when another copy does.
  virtual bool acquire(const std::string& program_folder) = 0;
};

}  // namespace callvane
