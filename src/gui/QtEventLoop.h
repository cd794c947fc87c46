#pragma once

#include <QObject>
#include <atomic>
#include <map>
#include <memory>

#include "platform/EventLoop.h"

class QTimer;

namespace callvane {

// The user-interface thread's loop on Qt: posted work arrives as queued calls on the thread
// that made this loop, timers are QTimers, DoEvents handles what is pending, Sleep blocks
// but keeps the windows painted.
class QtEventLoop : public EventLoop {
 public:
  QtEventLoop();
  ~QtEventLoop() override;

  void post(std::function<void()> work) override;
  TimerId startTimer(Milliseconds interval, std::function<void()> tick) override;
  void stopTimer(TimerId id) override;
  void doEvents() override;
  void sleep(Milliseconds duration) override;
  void run() override;
  void quit() override;
  bool quitting() const override;

 private:
  // Receives the posted work; lives on the UI thread.
  std::unique_ptr<QObject> context_;
  std::map<TimerId, QTimer*> timers_;
  TimerId next_id_ = 1;
  std::atomic<bool> quitting_{false};
};

}  // namespace callvane
