#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace callvane {

using WindowHandle = std::uint64_t;  // 0 is no window
using WindowProc = std::function<std::intptr_t(WindowHandle hwnd, std::uint32_t msg, std::uintptr_t wParam,
                                               std::intptr_t lParam)>;

// Window messages the program handles or sends.
inline constexpr std::uint32_t WM_SHOWWINDOW = 0x0018;
inline constexpr std::uint32_t WM_SYSCOMMAND = 0x0112;
inline constexpr std::uintptr_t SC_MINIMIZE = 0xF020;
inline constexpr std::uintptr_t SC_MAXIMIZE = 0xF030;
inline constexpr std::uintptr_t SC_CLOSE = 0xF060;
inline constexpr std::uintptr_t SC_RESTORE = 0xF120;
inline constexpr std::uint32_t kFirstRegisteredMessage = 0xC000;

// Window messages between programs of one user: registered message names, top-level
// windows found by title, posted messages and replaceable window procedures.
// UI thread only; procedures are called on the UI thread.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // The number for a message name, from 0xC000 up, the same in every process of the user
  // for the same name; 0 on failure.
  virtual std::uint32_t registerWindowMessage(const std::string& name) = 0;
  // A top-level window of this process that takes messages, titled so; 0 on failure.
  virtual WindowHandle createWindow(const std::string& title, WindowProc proc) = 0;
  virtual void destroyWindow(WindowHandle hwnd) = 0;
  // A top-level window of any process of the user whose whole title is exactly this; 0 if none.
  virtual WindowHandle findWindow(const std::string& title) = 0;
  // Queues the message for the window's procedure; false when it cannot be delivered.
  virtual bool postMessage(WindowHandle hwnd, std::uint32_t msg, std::uintptr_t wParam,
                           std::intptr_t lParam) = 0;
  // Calls the current procedure of a window of this process at once and returns its result
  // (SendMessage); 0 for an unknown window.
  virtual std::intptr_t sendMessage(WindowHandle hwnd, std::uint32_t msg, std::uintptr_t wParam,
                                    std::intptr_t lParam) = 0;
  // Replaces the procedure of a window of this process, returning the one it had.
  virtual WindowProc setWindowProc(WindowHandle hwnd, WindowProc proc) = 0;
  // Brings a window (of any process) to the front; false when that is not possible.
  virtual bool setForegroundWindow(WindowHandle hwnd) = 0;
};

}  // namespace callvane
