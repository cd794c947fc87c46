#include "platform/headless/HeadlessEventLoop.h"

#include <thread>
#include <vector>

namespace callvane {

void HeadlessEventLoop::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(work));
  }
  wake_.notify_one();
}

EventLoop::TimerId HeadlessEventLoop::startTimer(Milliseconds interval, std::function<void()> tick) {
  const TimerId id = next_id_++;
  timers_[id] = TimerEntry{interval, std::chrono::steady_clock::now() + interval, std::move(tick)};
  return id;
}

void HeadlessEventLoop::stopTimer(TimerId id) {
  timers_.erase(id);
}

bool HeadlessEventLoop::runReady() {
  bool ran = false;
  // Work posted while this runs waits for the next round, so a handler that posts itself
  // cannot starve the timers.
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(posted_);
  }
  for (auto& work : batch) {
    work();
    ran = true;
  }
  const auto now = std::chrono::steady_clock::now();
  std::vector<TimerId> due;
  for (const auto& [id, t] : timers_)
    if (t.due <= now) due.push_back(id);
  for (TimerId id : due) {
    auto it = timers_.find(id);
    if (it == timers_.end()) continue;  // stopped by an earlier tick
    it->second.due = now + it->second.interval;
    auto tick = it->second.tick;
    tick();
    ran = true;
  }
  return ran;
}

void HeadlessEventLoop::doEvents() {
  runReady();
}

void HeadlessEventLoop::sleep(Milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

void HeadlessEventLoop::run() {
  for (;;) {
    runReady();
    std::unique_lock lock(mutex_);
    if (quitting_) return;
    if (!posted_.empty()) continue;
    TimePoint next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (const auto& [id, t] : timers_) next = std::min(next, t.due);
    wake_.wait_until(lock, next, [this] { return quitting_ || !posted_.empty(); });
    if (quitting_) return;
  }
}

void HeadlessEventLoop::quit() {
  {
    std::lock_guard lock(mutex_);
    quitting_ = true;
  }
  wake_.notify_all();
}

bool HeadlessEventLoop::quitting() const {
  std::lock_guard lock(mutex_);
  return quitting_;
}

}  // namespace callvane
