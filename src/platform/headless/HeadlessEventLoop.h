#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "platform/EventLoop.h"

namespace callvane {

// The loop of a program without a display: posted work and timers on the calling thread,
// waiting on a condition variable in between.
class HeadlessEventLoop : public EventLoop {
 public:
  void post(std::function<void()> work) override;
  TimerId startTimer(Milliseconds interval, std::function<void()> tick) override;
  void stopTimer(TimerId id) override;
  void doEvents() override;
  void sleep(Milliseconds duration) override;
  void run() override;
  void quit() override;
  bool quitting() const override;

 private:
  using TimePoint = std::chrono::steady_clock::time_point;
  struct TimerEntry {
    Milliseconds interval;
    TimePoint due;
    std::function<void()> tick;
  };
  // Runs what is ready now; true when something ran.
  bool runReady();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> posted_;
  bool quitting_ = false;
  // Timers are touched on the UI thread only.
  std::map<TimerId, TimerEntry> timers_;
  TimerId next_id_ = 1;
};

}  // namespace callvane
