/*
 * Turns a loop timer on and off, with a non-zero id_ marking it as running; destruction stops it
 * because its callback holds this.
 */
#include "platform/Timer.h"

namespace callvane {

Timer::Timer(EventLoop& loop, EventLoop::Milliseconds interval) : loop_(loop), interval_(interval) {}

Timer::~Timer() {
  setEnabled(false);
}

void Timer::setEnabled(bool enabled) {
  if (enabled && id_ == 0) {
    id_ = loop_.startTimer(interval_, [this] {
      if (onTick) onTick();
    });
  } else if (!enabled && id_ != 0) {
    loop_.stopTimer(id_);
    id_ = 0;
  }
}

}  // namespace callvane
