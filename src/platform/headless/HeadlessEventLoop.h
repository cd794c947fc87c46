#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>

#include "platform/EventLoop.h"

namespace callvane {

// The loop of a program without a display: posted work and timers on the calling thread,
// waiting in between on an epoll set (posted work, watched descriptors).
class HeadlessEventLoop : public EventLoop {
 public:
  HeadlessEventLoop();
  ~HeadlessEventLoop() override;
  HeadlessEventLoop(const HeadlessEventLoop&) = delete;
  HeadlessEventLoop& operator=(const HeadlessEventLoop&) = delete;

  void post(std::function<void()> work) override;
  TimerId startTimer(Milliseconds interval, std::function<void()> tick) override;
  void stopTimer(TimerId id) override;
  void doEvents() override;
  void sleep(Milliseconds duration) override;
  void run() override;
  void quit() override;
  bool quitting() const override;
  bool watchReadable(int fd, std::function<void()> ready) override;
  void unwatch(int fd) override;

 private:
  using TimePoint = std::chrono::steady_clock::time_point;
  struct TimerEntry {
    Milliseconds interval;
    TimePoint due;
    std::function<void()> tick;
  };
  // Runs what is ready now; true when something ran.
  bool runReady();
  // Waits until work is posted, a watched descriptor is readable or until.
  void wait(TimePoint until);
  // Ends a wait of the UI thread, or the next one.
  void wakeUp();

  mutable std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
  bool quitting_ = false;
  // The UI thread waits (or is about to): a post must wake it.
  bool waiting_ = false;
  int epoll_ = -1;
  int wake_ = -1;  // an eventfd, written to wake a waiting loop
  // Watched descriptors, touched on the UI thread only.
  std::map<int, std::function<void()>> watched_;
  // Timers are touched on the UI thread only.
  std::map<TimerId, TimerEntry> timers_;
  TimerId next_id_ = 1;
};

}  // namespace callvane
