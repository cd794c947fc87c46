#pragma once

#include <deque>
#include <map>
#include <mutex>

#include "platform/EventLoop.h"

namespace callvane {

// The Win32 message loop of the thread that makes it: posted work arrives as a message to a
// message-only window, timers are SetTimer timers of that window, DoEvents dispatches what is
// queued (for every window of the thread) and Sleep is the platform's Sleep.
class Win32EventLoop : public EventLoop {
 public:
  Win32EventLoop();
  ~Win32EventLoop() override;
  Win32EventLoop(const Win32EventLoop&) = delete;
  Win32EventLoop& operator=(const Win32EventLoop&) = delete;

  void post(std::function<void()> work) override;
  TimerId startTimer(Milliseconds interval, std::function<void()> tick) override;
  void stopTimer(TimerId id) override;
  void doEvents() override;
  void sleep(Milliseconds duration) override;
  void run() override;
  void quit() override;
  bool quitting() const override;

  // For the loop's window procedure.
  void runPosted();
  void tick(TimerId id);

 private:
  void* window_ = nullptr;
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
  bool wake_pending_ = false;
  bool quitting_ = false;
  // UI thread only.
  std::map<TimerId, std::function<void()>> timers_;
  TimerId next_id_ = 1;
};

}  // namespace callvane
