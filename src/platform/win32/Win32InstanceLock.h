#pragma once

#include "platform/InstanceLock.h"

namespace callvane {

// A named mutex in the user's session, held until the process ends. Logger32 finds Callvane by
// its window title, which every copy in the session shares, so one copy runs per session
// whatever its program folder.
class Win32InstanceLock : public InstanceLock {
 public:
  static constexpr const wchar_t* kMutexName = L"Local\\Callvane.InternetCallsignLookup";

  Win32InstanceLock() = default;
  ~Win32InstanceLock() override;
  Win32InstanceLock(const Win32InstanceLock&) = delete;
  Win32InstanceLock& operator=(const Win32InstanceLock&) = delete;

  bool acquire(const std::string& program_folder) override;

 private:
  void* mutex_ = nullptr;
};

}  // namespace callvane
