#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/EventLoop.h"
#include "platform/WindowSystem.h"

namespace callvane {

// Window messages between the processes of one user, over Unix datagram sockets in a private
// folder (see UserRuntimeDir):
//   atoms          the registered message names, "<number> <name>" per line, locked with flock
//   <pid>.<n>.sock the socket of one window; a datagram on it is one posted message
//   <pid>.<n>.win  that window's title, written once the socket takes messages
// A window handle is (pid << 32) | n. The datagram is WireMessage, little-endian, 32 bytes.
// Only datagrams of the same user (SCM_CREDENTIALS) with the right size, magic and version are
// delivered; the rest are dropped and reported through onDropped. Each window has a receiver
// thread; delivery is posted to the EventLoop and runs the window's current procedure there;
// beyond a bound of messages waiting for the UI thread, new ones are dropped and counted.
// Title and table files are read only when they are plain files of the user (bounded, never
// through a link); a socket is used only when it is one of the user's, not a link.
class PosixWindowSystem : public WindowSystem {
 public:
  // The folder must exist and be private to the user. Without a folder (empty path) windows
  // and message names stay inside this process: nothing outside can reach them.
  PosixWindowSystem(EventLoop& loop, std::filesystem::path folder);
  ~PosixWindowSystem() override;
  PosixWindowSystem(const PosixWindowSystem&) = delete;
  PosixWindowSystem& operator=(const PosixWindowSystem&) = delete;

  std::uint32_t registerWindowMessage(const std::string& name) override;
  WindowHandle createWindow(const std::string& title, WindowProc proc) override;
  void destroyWindow(WindowHandle hwnd) override;
  WindowHandle findWindow(const std::string& title) override;
  bool postMessage(WindowHandle hwnd, std::uint32_t msg, std::uintptr_t wParam,
                   std::intptr_t lParam) override;
  std::intptr_t sendMessage(WindowHandle hwnd, std::uint32_t msg, std::uintptr_t wParam,
                            std::intptr_t lParam) override;
  WindowProc setWindowProc(WindowHandle hwnd, WindowProc proc) override;
  // There is no shared desktop to raise a window on: always false.
  bool setForegroundWindow(WindowHandle hwnd) override;

  // Runs on the UI thread for every datagram refused, with the reason and the count so far.
  std::function<void(const std::string& reason, std::uint64_t dropped)> onDropped;
  std::uint64_t droppedCount() const;
  // Runs on the UI thread, once for each kind of trouble that silences the link (the message
  // numbers used up, a message name table that cannot be used).
  std::function<void(const std::string& what)> onTrouble;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  struct Window;
  struct Shared;
  struct PostTarget;

  std::filesystem::path socketPath(WindowHandle hwnd) const;
  std::filesystem::path titlePath(WindowHandle hwnd) const;
  // Removes the files of a window whose process no longer takes messages.
  void removeEntry(WindowHandle hwnd) const;
  void ReportTrouble(const std::string& what);

  EventLoop& loop_;
  std::filesystem::path folder_;
  std::shared_ptr<Shared> shared_;
  std::map<WindowHandle, std::unique_ptr<Window>> windows_;
  std::map<std::string, std::uint32_t> atom_cache_;
  std::set<std::string> told_;
  int send_fd_ = -1;
  // The socket of the window posted to last, checked when it was opened: the answer to every
  // lookup goes to the same window.
  std::unique_ptr<PostTarget> last_target_;
};

// The datagram of one posted message, little-endian.
struct WireMessage {
  static constexpr std::uint32_t kMagic = 0x4D575643;  // "CVWM"
  static constexpr std::uint16_t kVersion = 1;
  static constexpr std::size_t kSize = 32;

  std::uint32_t msg = 0;
  std::uint64_t wParam = 0;
  std::int64_t lParam = 0;

  // magic u32 | version u16 | reserved u16 (0) | msg u32 | reserved u32 (0) | wParam u64 | lParam i64
  void encode(unsigned char (&out)[kSize]) const;
  // False for a wrong size, magic or version.
  static bool decode(const unsigned char* data, std::size_t size, WireMessage& out, std::string& reason);
};

}  // namespace callvane
