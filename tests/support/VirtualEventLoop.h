#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>

#include "platform/EventLoop.h"

namespace callvane::test {

// An event loop on virtual time: nothing happens until the test advances the clock or pumps.
// sleep() advances virtual time without running anything, as a blocked thread would.
class VirtualEventLoop : public EventLoop {
 public:
  void post(std::function<void()> work) override;
  TimerId startTimer(Milliseconds interval, std::function<void()> tick) override;
  void stopTimer(TimerId id) override;
  void doEvents() override;
  void sleep(Milliseconds duration) override;
  void run() override;
  void quit() override { quitting_ = true; }
  bool quitting() const override { return quitting_; }

  // Moves virtual time forward, firing every timer tick that falls due, in time order,
  // and running posted work after each.
  void advance(Milliseconds duration);
  Milliseconds now() const { return now_; }
  bool timerActive(TimerId id) const { return timers_.count(id) != 0; }
  std::size_t activeTimers() const { return timers_.size(); }

 private:
  struct TimerEntry {
    Milliseconds interval;
    Milliseconds due;
    std::function<void()> tick;
  };
  void runPosted();

  std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
  std::map<TimerId, TimerEntry> timers_;
  TimerId next_id_ = 1;
  Milliseconds now_{0};
  bool quitting_ = false;
};

}  // namespace callvane::test
