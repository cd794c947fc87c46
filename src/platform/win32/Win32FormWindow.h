#pragma once

#include <cstdint>
#include <functional>

namespace callvane {

// A top-level window of the program's own besides the main window (About, the extended
// window): made hidden when first needed, its controls' notices handed to the controls
// attached to it, and its close box reported as SC_CLOSE for the presenter to decide on.
// UI thread only.
class Win32FormWindow {
 public:
  explicit Win32FormWindow(std::function<void(std::uintptr_t command)> on_sys_command);
  ~Win32FormWindow();
  Win32FormWindow(const Win32FormWindow&) = delete;
  Win32FormWindow& operator=(const Win32FormWindow&) = delete;

  // The window (an HWND), made on the first call; null when it cannot be made.
  void* make();
  void* window() const { return window_; }

  // For the window procedure.
  void sysCommand(std::uintptr_t command) const;

 private:
  std::function<void(std::uintptr_t)> on_sys_command_;
  void* window_ = nullptr;
};

}  // namespace callvane
