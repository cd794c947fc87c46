#pragma once

#include "platform/InstanceLock.h"

namespace callvane {

// A named mutex in the user's session, named after the program folder; held until the
// process ends.
class Win32InstanceLock : public InstanceLock {
 public:
  Win32InstanceLock() = default;
  ~Win32InstanceLock() override;
  Win32InstanceLock(const Win32InstanceLock&) = delete;
  Win32InstanceLock& operator=(const Win32InstanceLock&) = delete;

  bool acquire(const std::string& program_folder) override;

  // The mutex name for a folder: the same for every spelling of one path that differs only
  // in letter case or separators.
  static std::wstring MutexName(const std::string& program_folder);

 private:
  void* mutex_ = nullptr;
};

}  // namespace callvane
