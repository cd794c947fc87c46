/*
 * Checks the two event loops and the Timer that runs on them. On the virtual loop time moves only
 * through advance, so ticks can be counted exactly. The headless loop runs in real time on the
 * thread that calls run, until something it executes calls quit; work may be posted to it from
 * other threads.
 */
#include <gtest/gtest.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/Timer.h"
#include "platform/headless/HeadlessEventLoop.h"
#include "support/VirtualEventLoop.h"

namespace callvane {
namespace {

using namespace std::chrono_literals;

TEST(VirtualEventLoop, TimersTickOnVirtualTimeAndEnableKeepsTheCountdown) {
  test::VirtualEventLoop loop;
  Timer timer(loop, 1000ms);
  int ticks = 0;
  timer.onTick = [&] { ++ticks; };
  timer.setEnabled(true);
  loop.advance(600ms);
  timer.setEnabled(true);  // already on: the countdown goes on
  // 600 and 400 ms complete the first second. A countdown restarted at 600 would end only at 1600.
  loop.advance(400ms);
  EXPECT_EQ(ticks, 1);
  // Moves from 1000 to 3500 ms, past the ticks at 2000 and 3000.
  loop.advance(2500ms);
  EXPECT_EQ(ticks, 3);
  timer.setEnabled(false);
  loop.advance(5000ms);
  EXPECT_EQ(ticks, 3);
}

TEST(VirtualEventLoop, TickMayStopItsOwnTimer) {
  test::VirtualEventLoop loop;
  Timer timer(loop, 100ms);
  int ticks = 0;
  // Without the stop, 1000 ms would hold ten ticks.
  timer.onTick = [&] {
    ++ticks;
    timer.setEnabled(false);
  };
  timer.setEnabled(true);
  loop.advance(1000ms);
  EXPECT_EQ(ticks, 1);
}

TEST(HeadlessEventLoop, RunsPostedWorkFromOtherThreadsInOrderAndQuits) {
  HeadlessEventLoop loop;
  std::vector<int> order;
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i) loop.post([&order, i] { order.push_back(i); });
    // Posted last by the same thread, so the hundred items before it run first.
    loop.post([&] { loop.quit(); });
  });
  loop.run();
  poster.join();
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_TRUE(loop.quitting());
}

TEST(HeadlessEventLoop, TimersFireAndStop) {
  HeadlessEventLoop loop;
  Timer timer(loop, 10ms);
  int ticks = 0;
  timer.onTick = [&] {
    if (++ticks == 3) {
      timer.setEnabled(false);
      loop.quit();
    }
  };
  timer.setEnabled(true);
  loop.run();
  EXPECT_EQ(ticks, 3);
}

TEST(HeadlessEventLoop, DoEventsRunsWhatIsReadyWithoutWaiting) {
  HeadlessEventLoop loop;
  bool ran = false;
  loop.post([&] { ran = true; });
  loop.doEvents();
  EXPECT_TRUE(ran);
  loop.doEvents();  // nothing pending: returns at once
}

// A watched descriptor wakes the waiting loop, which runs its handler on its own thread; an
// exclusive waiter registered on the descriptor after the loop is left asleep meanwhile.
TEST(HeadlessEventLoop, AWatchedDescriptorWakesTheLoopAndNoLaterExclusiveWaiter) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair), 0);
  HeadlessEventLoop loop;
  const std::thread::id loop_thread = std::this_thread::get_id();
  int handled = 0;
  bool on_loop_thread = true;
  // Reads until the socket is empty, since one wake-up may cover several bytes. MSG_DONTWAIT keeps
  // the last read from blocking the loop.
  ASSERT_TRUE(loop.watchReadable(pair[1], [&] {
    char byte;
    while (recv(pair[1], &byte, 1, MSG_DONTWAIT) == 1) ++handled;
    on_loop_thread = on_loop_thread && std::this_thread::get_id() == loop_thread;
    if (handled == 20) loop.quit();
  }));
  EXPECT_FALSE(loop.watchReadable(pair[1], [] {}));  // once only
  const int later = epoll_create1(EPOLL_CLOEXEC);
  epoll_event event{};
  event.events = EPOLLIN | EPOLLEXCLUSIVE;
  ASSERT_EQ(epoll_ctl(later, EPOLL_CTL_ADD, pair[1], &event), 0);
  std::atomic<int> later_woken{0};
  std::atomic<bool> done{false};
  std::thread later_waiter([&] {
    while (!done) {
      epoll_event got{};
      // The 50 ms limit lets the thread look at done again even if nothing wakes it.
      if (epoll_wait(later, &got, 1, 50) > 0) {
        ++later_woken;
        std::this_thread::sleep_for(5ms);  // the loop takes what is there
      }
    }
  });
  std::thread sender([&] {
    for (int i = 0; i < 20; ++i) {
      std::this_thread::sleep_for(10ms);  // the loop is waiting again by then
      ASSERT_EQ(send(pair[0], "x", 1, 0), 1);
    }
  });
  loop.run();
  sender.join();
  // Has to be set before the join, or the waiter would never end.
  done = true;
  later_waiter.join();
  EXPECT_EQ(handled, 20);
  EXPECT_TRUE(on_loop_thread);
  // A few wake-ups are allowed, because a byte may arrive while the loop is not waiting.
  EXPECT_LE(later_woken, 3) << "the later waiter was woken though the loop was waiting";
  // Unwatched, a readable descriptor no longer runs the handler.
  loop.unwatch(pair[1]);
  // Sent before the quit is posted, so the byte is already there to be read while the loop runs
  // again.
  ASSERT_EQ(send(pair[0], "x", 1, 0), 1);
  loop.post([&] { loop.quit(); });
  loop.run();
  EXPECT_EQ(handled, 20);
  close(later);
  close(pair[0]);
  close(pair[1]);
}

}  // namespace
}  // namespace callvane
