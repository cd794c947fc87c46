/*
 * Makes a top-level window on demand and ties it to its object by a window property, through which
 * the window procedure finds the callback. Messages are offered to the controls first; of the
 * rest, close requests go to the callback in place of the default handling, which would destroy
 * the window. make() can be called repeatedly and replaces a window that has since been destroyed.
 */
#include "platform/win32/Win32FormWindow.h"

#include "platform/win32/Win32WindowClass.h"

#include "platform/win32/Win32Controls.h"

namespace callvane {
namespace {

constexpr wchar_t kClassName[] = L"CallvaneForm";
constexpr wchar_t kFormProperty[] = L"Callvane.Form";

LRESULT CALLBACK FormProcedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (std::intptr_t result = 0; Win32Controls::Dispatch(hwnd, msg, wParam, lParam, result)) return result;
  const auto* form = static_cast<const Win32FormWindow*>(GetPropW(hwnd, kFormProperty));
  if (form != nullptr) {
    // The close box closes as the presenter's Unload does: the window is kept, hidden.
    if (msg == WM_CLOSE) {
      form->sysCommand(SC_CLOSE);
      return 0;
    }
    // The system uses the low four bits itself: 0xF063 & 0xFFF0 = 0xF060, which is SC_CLOSE.
    if (msg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE) {
      form->sysCommand(wParam);
      return 0;
    }
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

bool RegisterFormClass() {
  static const bool registered = RegisterPlainWindowClass(kClassName, FormProcedure);
  return registered;
}

}  // namespace

Win32FormWindow::Win32FormWindow(std::function<void(std::uintptr_t)> on_sys_command)
    : on_sys_command_(std::move(on_sys_command)) {}

Win32FormWindow::~Win32FormWindow() {
  if (window_ == nullptr || !IsWindow(static_cast<HWND>(window_))) return;
  // Removed first, so that messages sent during destruction no longer find this object.
  RemovePropW(static_cast<HWND>(window_), kFormProperty);
  DestroyWindow(static_cast<HWND>(window_));
}

void* Win32FormWindow::make() {
  if (window_ != nullptr && IsWindow(static_cast<HWND>(window_))) return window_;
  window_ = nullptr;
  if (!RegisterFormClass()) return nullptr;
  HWND hwnd =
      CreateWindowExW(0, kClassName, L"", WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS, CW_USEDEFAULT, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (hwnd == nullptr) return nullptr;
  // Set after creation, so messages sent inside CreateWindowExW find no form.
  SetPropW(hwnd, kFormProperty, this);
  window_ = hwnd;
  return window_;
}

void Win32FormWindow::sysCommand(std::uintptr_t command) const {
  if (on_sys_command_) on_sys_command_(command);
}

}  // namespace callvane
