#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace callvane {

// The one user-interface thread's loop: posted work, repeating timers, DoEvents and Sleep.
// Every member except post() is called on the UI thread. post() may be called from any
// thread; the work runs later on the UI thread, in posting order.
class EventLoop {
 public:
  using TimerId = std::uint64_t;
  using Milliseconds = std::chrono::milliseconds;

  virtual ~EventLoop() = default;

  virtual void post(std::function<void()> work) = 0;

  // A repeating timer whose first tick comes one interval from now. Returns a non-zero id.
  virtual TimerId startTimer(Milliseconds interval, std::function<void()> tick) = 0;
  // Stopping an unknown or already stopped timer does nothing.
  virtual void stopTimer(TimerId id) = 0;

  // Runs the work that is ready now (posted work, due timers), without waiting. Re-entrant.
  virtual void doEvents() = 0;
  // Blocks the thread for the given time without handling events, as the platform's Sleep.
  virtual void sleep(Milliseconds duration) = 0;

  // Has the loop wait for fd to become readable whenever it waits with nothing to do, and run
  // ready on this thread then: the wake-up comes straight to this thread. It is registered for
  // an exclusive wake-up, so while the loop waits, readiness wakes the loop and no other
  // exclusive waiter registered on fd after it. False where the loop cannot watch descriptors.
  virtual bool watchReadable(int fd, std::function<void()> ready) {
    (void)fd;
    (void)ready;
    return false;
  }
  // Stops watching fd (before it is closed). Unknown descriptors are ignored.
  virtual void unwatch(int fd) { (void)fd; }

  // Runs until quit() is called.
  virtual void run() = 0;
  virtual void quit() = 0;
  // True once quit() has been called: waits that pump events end on it.
  virtual bool quitting() const = 0;
};

}  // namespace callvane
