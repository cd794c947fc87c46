/*
 * Runs one thread's messages and feeds posted work and timer ticks through a hidden message-only
 * window. post() queues work under the mutex and sends a wake-up message, which the window
 * procedure turns into runPosted(). Timers sit in a map that is used without the lock, so they
 * belong to the loop's own thread. run() and doEvents() dispatch for all windows of that thread,
 * and quit() ends run() through a flag checked before each wait.
 */
#include "platform/win32/Win32EventLoop.h"

#include <windows.h>

#include "platform/win32/Win32Controls.h"
#include "platform/win32/Win32WebBrowser.h"

namespace callvane {
namespace {

constexpr UINT kRunPosted = WM_APP + 1;
constexpr wchar_t kClassName[] = L"CallvaneEventLoop";

LRESULT CALLBACK LoopProcedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Null for messages sent while the window is being created or after the destructor has cleared
  // the pointer; those take the default path.
  auto* loop = reinterpret_cast<Win32EventLoop*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (loop != nullptr && msg == kRunPosted) {
    loop->runPosted();
    return 0;
  }
  if (loop != nullptr && msg == WM_TIMER) {
    loop->tick(static_cast<EventLoop::TimerId>(wParam));
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void RegisterLoopClass() {
  // A static is initialised once, so a second loop does not register the class again.
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = LoopProcedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClassName;
    return RegisterClassW(&wc) != 0;
  }();
  (void)registered;
}

}  // namespace

Win32EventLoop::Win32EventLoop() {
  RegisterLoopClass();
  window_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  if (window_ != nullptr)
    SetWindowLongPtrW(static_cast<HWND>(window_), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Win32EventLoop::~Win32EventLoop() {
  if (window_ == nullptr) return;
  for (const auto& [id, tick] : timers_) KillTimer(static_cast<HWND>(window_), static_cast<UINT_PTR>(id));
  // Cleared before DestroyWindow, whose messages would otherwise reach a loop half torn down.
  SetWindowLongPtrW(static_cast<HWND>(window_), GWLP_USERDATA, 0);
  DestroyWindow(static_cast<HWND>(window_));
}

void Win32EventLoop::post(std::function<void()> work) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(work));
    // Just the first post since the last batch sends a message: three quick posts give one
    // kRunPosted and one batch of three.
    wake = !wake_pending_;
    wake_pending_ = true;
  }
  if (wake) PostMessageW(static_cast<HWND>(window_), kRunPosted, 0, 0);
}

void Win32EventLoop::runPosted() {
  // Work posted while this runs waits for the next message, so it cannot starve the rest.
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    // Swapped out under the lock but run without it, so that work may itself call post() without a
    // deadlock.
    batch.swap(posted_);
    wake_pending_ = false;
  }
  for (auto& work : batch) work();
}

EventLoop::TimerId Win32EventLoop::startTimer(Milliseconds interval, std::function<void()> tick) {
  const TimerId id = next_id_++;
  timers_[id] = std::move(tick);
  // The system's shortest timer is 10 ms, so an interval of 3 becomes 10.
  const auto ms = interval.count() < USER_TIMER_MINIMUM ? USER_TIMER_MINIMUM : interval.count();
  SetTimer(static_cast<HWND>(window_), static_cast<UINT_PTR>(id), static_cast<UINT>(ms), nullptr);
  return id;
}

void Win32EventLoop::stopTimer(TimerId id) {
  if (timers_.erase(id) > 0) KillTimer(static_cast<HWND>(window_), static_cast<UINT_PTR>(id));
}

void Win32EventLoop::tick(TimerId id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;  // stopped, its last WM_TIMER still queued
  auto tick = it->second;           // the tick may stop or restart its own timer
  tick();
}

void Win32EventLoop::doEvents() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // PeekMessage has already taken WM_QUIT off the queue, so the flag must carry it to a run()
    // further up the stack.
    if (msg.message == WM_QUIT) {
      quit();
      return;
    }
    if (Win32WebBrowser::TakeKey(&msg) || Win32Controls::TakeTabKey(&msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void Win32EventLoop::sleep(Milliseconds duration) {
  Sleep(static_cast<DWORD>(duration.count()));
}

void Win32EventLoop::run() {
  MSG msg;
  while (!quitting()) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {  // WM_QUIT, or the queue is gone
      quit();
      return;
    }
    if (Win32WebBrowser::TakeKey(&msg) || Win32Controls::TakeTabKey(&msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void Win32EventLoop::quit() {
  {
    std::lock_guard lock(mutex_);
    if (quitting_) return;
    quitting_ = true;
  }
  // Wakes a GetMessage that is waiting.
  PostMessageW(static_cast<HWND>(window_), WM_NULL, 0, 0);
}

bool Win32EventLoop::quitting() const {
  std::lock_guard lock(mutex_);
  return quitting_;
}

}  // namespace callvane
