#include <gtest/gtest.h>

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
  loop.advance(400ms);
  EXPECT_EQ(ticks, 1);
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

}  // namespace
}  // namespace callvane
