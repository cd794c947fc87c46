#pragma once

#include "platform/InstanceLock.h"

namespace callvane {

// An exclusive flock on a lock file in the user's runtime folder, named after the program
// folder's canonical path. The kernel drops it when the process ends, however it ends.
class PosixInstanceLock : public InstanceLock {
 public:
  ~PosixInstanceLock() override;
  bool acquire(const std::string& program_folder) override;

 private:
  int fd_ = -1;
};

}  // namespace callvane
