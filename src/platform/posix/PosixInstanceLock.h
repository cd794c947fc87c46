#pragma once

#include <filesystem>

#include "platform/InstanceLock.h"

namespace callvane {

// An exclusive flock on "instance.lock" in the user's runtime folder, where the link's windows
// live: one copy per user, whatever its program folder. Without that folder the lock file is
// ".callvane.lock" in the program folder. The kernel drops the lock when the process ends,
// however it ends; an orderly end also removes the file.
class PosixInstanceLock : public InstanceLock {
 public:
  PosixInstanceLock() = default;
  ~PosixInstanceLock() override;
  PosixInstanceLock(const PosixInstanceLock&) = delete;
  PosixInstanceLock& operator=(const PosixInstanceLock&) = delete;

  bool acquire(const std::string& program_folder) override;

 private:
  void release();

  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace callvane
