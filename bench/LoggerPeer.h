#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace callvane::bench {

// A long-running logger on the link, written from the README's protocol alone (none of the
// program's link code): it binds its own window titled "Logger32" once, finds Callvane's
// window "InternetCallsignLookup", and asks for call signs the way Logger32 does.
class LoggerPeer {
 public:
  // folder is the link folder ($XDG_RUNTIME_DIR/callvane). Throws when the window cannot be made.
  explicit LoggerPeer(std::filesystem::path folder);
  ~LoggerPeer();
  LoggerPeer(const LoggerPeer&) = delete;
  LoggerPeer& operator=(const LoggerPeer&) = delete;

  // Posts the characters of call and the look-up request, then waits for the "Logger32 1"
  // notice. The time from the first datagram to the notice; zero when no notice came in time.
  std::chrono::nanoseconds Lookup(std::string_view call, std::chrono::milliseconds timeout);

 private:
  std::uint32_t Register(const std::string& name);
  bool FindCallvane();
  bool Post(std::uint64_t wParam, std::int64_t lParam);
  bool AwaitNotice(std::chrono::steady_clock::time_point deadline);

  std::filesystem::path folder_;
  std::filesystem::path socket_path_, title_path_;
  int fd_ = -1;
  std::uint32_t request_message_ = 0;
  std::uint32_t notice_message_ = 0;
  sockaddr_un callvane_{};
  socklen_t callvane_len_ = 0;
};

}  // namespace callvane::bench
