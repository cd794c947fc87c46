#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>

namespace callvane::test {

// Runs the Qt event loop until the condition holds; false when the limit passed first.
inline bool QtWaitFor(const std::function<bool()>& condition, int limit_ms = 15000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > limit_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

// Runs the Qt event loop for a while, so that late events have their chance to arrive.
inline void QtSettle(int ms = 400) {
  QtWaitFor([] { return false; }, ms);
}

}  // namespace callvane::test
