/*
 * Keeps time in now_, which moves only in sleep() and advance(), so timers run without real
 * waiting. advance() jumps from one due tick to the next and runs posted work in between;
 * doEvents() and run() both go through it. The mutex guards posted_ alone, so timers and now_
 * belong to the thread that pumps.
 */
#include "support/VirtualEventLoop.h"

namespace callvane::test {

void VirtualEventLoop::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  posted_.push_back(std::move(work));
}

EventLoop::TimerId VirtualEventLoop::startTimer(Milliseconds interval, std::function<void()> tick) {
  const TimerId id = next_id_++;
  timers_[id] = TimerEntry{interval, now_ + interval, std::move(tick)};
  return id;
}

void VirtualEventLoop::stopTimer(TimerId id) {
  timers_.erase(id);
}

void VirtualEventLoop::runPosted() {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (posted_.empty()) return;
      work = std::move(posted_.front());
      posted_.pop_front();
    }
    // Runs with the lock released, so the work may call post() itself; what it adds runs in this
    // same loop.
    work();
  }
}

void VirtualEventLoop::doEvents() {
  runPosted();
  // Timers already due at this instant.
  advance(Milliseconds{0});
}

void VirtualEventLoop::sleep(Milliseconds duration) {
  now_ += duration;
}

void VirtualEventLoop::run() {
  while (!quitting_) {
    runPosted();
    // Without timers nothing more can fall due, so run() returns even if quit() was not called.
    if (quitting_ || timers_.empty()) break;
    Milliseconds next = timers_.begin()->second.due;
    for (const auto& [id, t] : timers_) next = std::min(next, t.due);
    advance(next - now_);
  }
}

void VirtualEventLoop::advance(Milliseconds duration) {
  const Milliseconds end = now_ + duration;
  runPosted();
  for (;;) {
    TimerId due_id = 0;
    Milliseconds due = end;
    for (const auto& [id, t] : timers_) {
      // Picks the earliest due timer; on a tie the lowest id wins, since the map is ordered by id.
      // Ids start at 1, which leaves 0 to mean none.
      if (t.due <= due && (due_id == 0 || t.due < due)) {
        due = t.due;
        due_id = id;
      }
    }
    if (due_id == 0) break;
    now_ = std::max(now_, due);
    auto it = timers_.find(due_id);
    // Counted from now_, so ticks missed during a sleep() are not made up: a 100 ms timer due at
    // 100 but reached at 350 is next due at 450.
    it->second.due = now_ + it->second.interval;
    auto tick = it->second.tick;  // the tick may stop or restart its own timer
    tick();
    runPosted();
  }
  now_ = std::max(now_, end);
}

}  // namespace callvane::test
