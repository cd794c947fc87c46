#pragma once

#include <map>
#include <memory>

#include "platform/WindowSystem.h"

namespace callvane {

// Real window messages: RegisterWindowMessageA, FindWindowA and PostMessageA, and top-level
// windows whose procedure is replaced with SetWindowLongPtr(GWLP_WNDPROC). The procedure that
// setWindowProc gives back calls the one it replaced through CallWindowProc, and handing it
// back to setWindowProc puts that very procedure back in place (the unhook).
// A handle is the HWND. UI thread only: windows belong to the thread that made them.
class Win32WindowSystem : public WindowSystem {
 public:
  // Faceless: the program has no windows to show (--headless), so every window made here stays
  // hidden and counts as minimized: shown, it is minimized at once; a restore or maximize is
  // dropped, there being nothing to restore.
  enum class Faces { Shown, Faceless };
  explicit Win32WindowSystem(Faces faces = Faces::Shown);
  ~Win32WindowSystem() override;
  Win32WindowSystem(const Win32WindowSystem&) = delete;
  Win32WindowSystem& operator=(const Win32WindowSystem&) = delete;

  std::uint32_t registerWindowMessage(const std::string& name) override;
  // A hidden top-level window (shown only by a view that takes it over).
  WindowHandle createWindow(const std::string& title, WindowProc proc) override;
  void destroyWindow(WindowHandle hwnd) override;
  WindowHandle findWindow(const std::string& title) override;
  bool postMessage(WindowHandle hwnd, std::uint32_t msg, std::uintptr_t wParam,
                   std::intptr_t lParam) override;
  std::intptr_t sendMessage(WindowHandle hwnd, std::uint32_t msg, std::uintptr_t wParam,
                            std::intptr_t lParam) override;
  WindowProc setWindowProc(WindowHandle hwnd, WindowProc proc) override;
  bool setForegroundWindow(WindowHandle hwnd) override;

  // The procedures of one window of ours: the one it was made with, and the replacement
  // installed by the last setWindowProc.
  struct Window {
    WindowProc base;
    WindowProc replacement;
    bool faceless = false;
  };

 private:
  Faces faces_;
  std::map<WindowHandle, std::unique_ptr<Window>> windows_;
};

}  // namespace callvane
