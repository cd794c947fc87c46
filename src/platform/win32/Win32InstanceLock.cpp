#include "platform/win32/Win32InstanceLock.h"

#include <windows.h>

namespace callvane {

Win32InstanceLock::~Win32InstanceLock() {
  if (mutex_ != nullptr) CloseHandle(mutex_);
}

bool Win32InstanceLock::acquire(const std::string&) {
  if (mutex_ != nullptr) return true;  // this process holds it already
  HANDLE mutex = CreateMutexW(nullptr, FALSE, kMutexName);
  if (mutex == nullptr) return true;  // cannot test: let this copy run rather than refuse every start
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return false;
  }
  mutex_ = mutex;
  return true;
}

}  // namespace callvane
