#include "platform/win32/Win32WindowSystem.h"

#include "platform/win32/Win32WindowClass.h"

#include "platform/win32/WideText.h"
#include "platform/win32/Win32Controls.h"

namespace callvane {
namespace {

constexpr wchar_t kClassName[] = L"CallvaneWindow";
// The window's record, in a window property so that both procedures find it.
constexpr wchar_t kRecordProperty[] = L"Callvane.Window";

using Window = Win32WindowSystem::Window;

Window* RecordOf(HWND hwnd) {
  return static_cast<Window*>(GetPropW(hwnd, kRecordProperty));
}

// Messages whose handling belongs to the procedure a window was made with; the system's
// default procedure does the rest (painting, frames, activation, ...).
bool OwnedByProgram(UINT msg, WPARAM wParam) {
  if (msg >= kFirstRegisteredMessage && msg <= 0xFFFF) return true;
  if (msg == WM_SHOWWINDOW) return true;
  if (msg != WM_SYSCOMMAND) return false;
  const WPARAM command = wParam & 0xFFF0;
  return command == SC_MINIMIZE || command == SC_MAXIMIZE || command == SC_RESTORE || command == SC_CLOSE;
}

// Hands a message to the outermost procedure of a window. A faceless window is shown as an
// icon, so its procedure learns it is minimized right after it is shown, and it has no face to
// restore or maximize.
LRESULT Deliver(bool faceless, const WindowProc& proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  const auto handle = reinterpret_cast<WindowHandle>(hwnd);
  if (faceless && msg == WM_SYSCOMMAND) {
    const WPARAM command = wParam & 0xFFF0;
    if (command == SC_RESTORE || command == SC_MAXIMIZE) return 0;
  }
  const LRESULT result = proc(handle, msg, wParam, lParam);
  // To whichever procedure is in place by then (the show may have hooked or unhooked it).
  if (faceless && msg == WM_SHOWWINDOW && wParam != 0) SendMessageW(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  return result;
}

// The class procedure: the procedure the window was made with.
LRESULT CALLBACK BaseProcedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Window* window = RecordOf(hwnd);
  if (window == nullptr || !window->base) return DefWindowProcW(hwnd, msg, wParam, lParam);
  const WindowProc proc = window->base;  // a copy: the window may go while it runs
  const auto handle = reinterpret_cast<WindowHandle>(hwnd);
  // Closing the window (its close box, or WM_CLOSE from outside) is the program's close.
  if (msg == WM_CLOSE) return proc(handle, WM_SYSCOMMAND, SC_CLOSE, 0);
  if (OwnedByProgram(msg, wParam)) {
    // With a replacement in place, it got the message first and passes on what it leaves.
    if (window->replacement) return proc(handle, msg, wParam, lParam);
    return Deliver(window->faceless, proc, hwnd, msg, wParam, lParam);
  }
  // The controls and menus a view drew on the window.
  if (std::intptr_t result = 0; Win32Controls::Dispatch(hwnd, msg, wParam, lParam, result)) return result;
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The procedure installed by setWindowProc: runs the replacement given there.
LRESULT CALLBACK ReplacementProcedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Window* window = RecordOf(hwnd);
  if (window == nullptr || !window->replacement) return DefWindowProcW(hwnd, msg, wParam, lParam);
  const WindowProc proc = window->replacement;  // it may unhook itself while it runs
  return Deliver(window->faceless, proc, hwnd, msg, wParam, lParam);
}

// The procedure that was in place before a replacement, as the caller keeps it.
struct PreviousProcedure {
  WNDPROC proc;
  std::intptr_t operator()(WindowHandle hwnd, std::uint32_t msg, std::uintptr_t wParam,
                           std::intptr_t lParam) const {
    return CallWindowProcW(proc, reinterpret_cast<HWND>(hwnd), msg, wParam, lParam);
  }
};

bool RegisterWindowClass() {
  static const bool registered = RegisterPlainWindowClass(kClassName, BaseProcedure);
  return registered;
}

}  // namespace

Win32WindowSystem::Win32WindowSystem(Faces faces) : faces_(faces) {}

Win32WindowSystem::~Win32WindowSystem() {
  while (!windows_.empty()) destroyWindow(windows_.begin()->first);
}

std::uint32_t Win32WindowSystem::registerWindowMessage(const std::string& name) {
  return RegisterWindowMessageA(Utf8ToSystemAnsi(name).c_str());
}

WindowHandle Win32WindowSystem::createWindow(const std::string& title, WindowProc proc) {
  if (!RegisterWindowClass()) return 0;
  auto window = std::make_unique<Window>();
  window->base = std::move(proc);
  window->faceless = faces_ == Faces::Faceless;
  HWND hwnd = CreateWindowExW(0, kClassName, Utf8ToWide(title).c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  if (hwnd == nullptr) return 0;
  SetPropW(hwnd, kRecordProperty, window.get());
  const auto handle = reinterpret_cast<WindowHandle>(hwnd);
  windows_[handle] = std::move(window);
  return handle;
}

void Win32WindowSystem::destroyWindow(WindowHandle hwnd) {
  auto it = windows_.find(hwnd);
  if (it == windows_.end()) return;
  HWND window = reinterpret_cast<HWND>(hwnd);
  // The record goes with the window: nothing of ours runs for it after this.
  RemovePropW(window, kRecordProperty);
  DestroyWindow(window);
  windows_.erase(it);
}

WindowHandle Win32WindowSystem::findWindow(const std::string& title) {
  return reinterpret_cast<WindowHandle>(FindWindowA(nullptr, Utf8ToSystemAnsi(title).c_str()));
}

bool Win32WindowSystem::postMessage(WindowHandle hwnd, std::uint32_t msg, std::uintptr_t wParam,
                                    std::intptr_t lParam) {
  return PostMessageA(reinterpret_cast<HWND>(hwnd), msg, wParam, lParam) != FALSE;
}

std::intptr_t Win32WindowSystem::sendMessage(WindowHandle hwnd, std::uint32_t msg, std::uintptr_t wParam,
                                             std::intptr_t lParam) {
  if (windows_.find(hwnd) == windows_.end()) return 0;
  return SendMessageW(reinterpret_cast<HWND>(hwnd), msg, wParam, lParam);
}

WindowProc Win32WindowSystem::setWindowProc(WindowHandle hwnd, WindowProc proc) {
  auto it = windows_.find(hwnd);
  if (it == windows_.end()) return {};
  HWND window = reinterpret_cast<HWND>(hwnd);
  if (const auto* previous = proc.target<PreviousProcedure>()) {
    // The procedure handed back: put it back in place.
    const auto replaced = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous->proc)));
    WindowProc was = it->second->replacement;
    it->second->replacement = {};
    if (replaced == ReplacementProcedure) return was;
    return PreviousProcedure{replaced};
  }
  WindowProc was_replacement = it->second->replacement;
  it->second->replacement = std::move(proc);
  const auto replaced = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ReplacementProcedure)));
  if (replaced == ReplacementProcedure) return was_replacement;  // replaced a replacement of ours
  return PreviousProcedure{replaced};
}

bool Win32WindowSystem::setForegroundWindow(WindowHandle hwnd) {
  if (hwnd == 0) return false;
  return SetForegroundWindow(reinterpret_cast<HWND>(hwnd)) != FALSE;
}

}  // namespace callvane
