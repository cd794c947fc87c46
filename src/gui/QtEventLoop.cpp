#include "gui/QtEventLoop.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <thread>

namespace callvane {

QtEventLoop::QtEventLoop() : context_(std::make_unique<QObject>()) {}

// The timers are children of the context and go with it.
QtEventLoop::~QtEventLoop() = default;

void QtEventLoop::post(std::function<void()> work) {
  // Thread-safe: the call is queued to the context's thread (the UI thread).
  QMetaObject::invokeMethod(context_.get(), std::move(work), Qt::QueuedConnection);
}

EventLoop::TimerId QtEventLoop::startTimer(Milliseconds interval, std::function<void()> tick) {
  const TimerId id = next_id_++;
  auto* timer = new QTimer(context_.get());
  timer->setInterval(static_cast<int>(interval.count()));
  timer->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer, &QTimer::timeout, context_.get(), [tick = std::move(tick)] { tick(); });
  timers_[id] = timer;
  timer->start();
  return id;
}

void QtEventLoop::stopTimer(TimerId id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  QTimer* timer = it->second;
  timers_.erase(it);
  timer->stop();
  // The timer may be stopping itself from its own tick.
  timer->deleteLater();
}

void QtEventLoop::doEvents() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtEventLoop::sleep(Milliseconds duration) {
  // No handler runs meanwhile, as with the platform's Sleep, but changes the program made to
  // its windows are still painted.
  QElapsedTimer elapsed;
  elapsed.start();
  for (;;) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const auto left = duration.count() - elapsed.elapsed();
    if (left <= 0) return;
    std::this_thread::sleep_for(Milliseconds(std::min<long long>(left, 20)));
  }
}

void QtEventLoop::run() {
  if (quitting_) return;
  QApplication::exec();
}

void QtEventLoop::quit() {
  quitting_ = true;
  // Leaves every running loop of the thread, a modal box's included.
  QCoreApplication::exit(0);
}

bool QtEventLoop::quitting() const {
  return quitting_;
}

}  // namespace callvane
