#pragma once

#include <functional>

#include "platform/EventLoop.h"

namespace callvane {

// A window's timer control: an interval, an Enabled switch and a tick handler.
// Enabling an enabled timer keeps its running countdown.
class Timer {
 public:
  Timer(EventLoop& loop, EventLoop::Milliseconds interval);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  void setEnabled(bool enabled);
  bool enabled() const { return id_ != 0; }
  EventLoop::Milliseconds interval() const { return interval_; }

  std::function<void()> onTick;

 private:
  EventLoop& loop_;
  EventLoop::Milliseconds interval_;
  EventLoop::TimerId id_ = 0;
};

}  // namespace callvane
