/*
 * Runs posted work, due timers and descriptor handlers in rounds on one thread. Each round takes
 * the posted queue, then the timers, and if nothing new was posted it waits in epoll for a
 * descriptor, a wake-up or the next due time. Posting and quitting may come from other threads,
 * since the mutex guards the queue and both flags; timers and watched descriptors have no lock.
 */
#include "platform/headless/HeadlessEventLoop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

namespace callvane {

HeadlessEventLoop::HeadlessEventLoop()
    : epoll_(epoll_create1(EPOLL_CLOEXEC)), wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = wake_;
  if (epoll_ < 0 || wake_ < 0 || epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event) != 0) {
    // The destructor does not run when a constructor throws, so whichever descriptor did open is
    // closed here.
    if (epoll_ >= 0) close(epoll_);
    if (wake_ >= 0) close(wake_);
    throw std::runtime_error("the event loop cannot wait (no epoll or eventfd)");
  }
}

HeadlessEventLoop::~HeadlessEventLoop() {
  close(epoll_);
  close(wake_);
}

void HeadlessEventLoop::post(std::function<void()> work) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(work));
    wake = waiting_;
    waiting_ = false;  // one wake-up is enough
  }
  if (wake) wakeUp();
}

void HeadlessEventLoop::wakeUp() {
  // The eventfd keeps its count until it is read, so a write made just before epoll_wait starts
  // still ends that wait.
  const std::uint64_t one = 1;
  (void)!write(wake_, &one, sizeof(one));
}

EventLoop::TimerId HeadlessEventLoop::startTimer(Milliseconds interval, std::function<void()> tick) {
  const TimerId id = next_id_++;
  timers_[id] = TimerEntry{interval, std::chrono::steady_clock::now() + interval, std::move(tick)};
  return id;
}

void HeadlessEventLoop::stopTimer(TimerId id) {
  timers_.erase(id);
}

bool HeadlessEventLoop::watchReadable(int fd, std::function<void()> ready) {
  if (fd < 0 || fd == wake_ || watched_.count(fd) != 0) return false;
  epoll_event event{};
  // Without EPOLLET the descriptor is reported for as long as it stays readable, so a handler that
  // leaves data unread is called again after the next wait.
  event.events = EPOLLIN | EPOLLEXCLUSIVE;
  event.data.fd = fd;
  if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) return false;
  watched_[fd] = std::move(ready);
  return true;
}

void HeadlessEventLoop::unwatch(int fd) {
  if (watched_.erase(fd) != 0) epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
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
    // Counted from this round, so missed ticks are not made up: with an interval of 100 ms, a
    // timer due at 1000 and reached at 1250 runs once and is next due at 1350. Setting it before
    // the tick keeps a nested doEvents from finding the same timer still due.
    it->second.due = now + it->second.interval;
    // A copy, because the tick may stop its own timer and so erase the entry that holds the
    // function.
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

void HeadlessEventLoop::wait(TimePoint until) {
  const auto left = until - std::chrono::steady_clock::now();
  // Rounded up: a timer is never run before it is due.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  epoll_event events[8];
  // With 2.3 ms left this waits 3 ms; a time already past gives 0, which polls without blocking.
  // On failure n is -1 and no handler runs.
  const int n = epoll_wait(epoll_, events, 8, static_cast<int>(std::max<long long>(ms, 0)));
  {
    std::lock_guard lock(mutex_);
    waiting_ = false;
  }
  for (int i = 0; i < n; ++i) {
    if (events[i].data.fd == wake_) {
      std::uint64_t count = 0;
      (void)!read(wake_, &count, sizeof(count));
      continue;
    }
    // Looked up again: an earlier handler may have stopped watching it.
    if (auto it = watched_.find(events[i].data.fd); it != watched_.end()) {
      auto ready = it->second;
      ready();
    }
  }
}

void HeadlessEventLoop::run() {
  for (;;) {
    runReady();
    TimePoint next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (const auto& [id, t] : timers_) next = std::min(next, t.due);
    {
      std::lock_guard lock(mutex_);
      if (quitting_) return;
      if (!posted_.empty()) continue;
      // Set under the same lock that found the queue empty: a post comes either before, and is
      // seen above, or after, and then finds the flag and wakes the loop.
      waiting_ = true;
    }
    wait(next);
  }
}

void HeadlessEventLoop::quit() {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    quitting_ = true;
    wake = waiting_;
  }
  if (wake) wakeUp();
}

bool HeadlessEventLoop::quitting() const {
  std::lock_guard lock(mutex_);
  return quitting_;
}

}  // namespace callvane
