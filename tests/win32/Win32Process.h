#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace callvane::test {

// A Windows program started with CreateProcess, standard input, output and error on pipes
// read by threads of their own, so a chatty child never blocks.
class Win32Process {
 public:
  Win32Process(const std::filesystem::path& program, const std::vector<std::string>& args,
               const std::filesystem::path& working_dir, const std::string& input = {});
  ~Win32Process();  // ends a child still running
  Win32Process(const Win32Process&) = delete;
  Win32Process& operator=(const Win32Process&) = delete;

  bool started() const;
  unsigned long id() const;
  bool running() const;
  // The exit status, or -1 when it is still running after the time.
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  void kill();
  std::string out() const;
  std::string err() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Polls until the condition holds or the time is up.
template <typename F>
bool WaitFor(F condition, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

}  // namespace callvane::test
