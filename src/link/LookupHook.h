#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/WindowSystem.h"

namespace callvane {

class Application;
class DebugLog;
class MainWindow;
class Settings;
struct Config;
struct Platform;
struct ProgramState;
struct Subsystems;

// mHamCallHook: the main window's procedure while the program runs. It collects the call
// sign Logger32 sends one character at a time, starts the lookup of the configured type,
// refuses requests while a lookup runs, and handles the main window's minimize, restore and
// show/hide. Everything else goes on to the procedure the window had before.
class LookupHook {
 public:
  static constexpr std::uintptr_t kAppendCharacter = 1;
  static constexpr std::uintptr_t kLookUp = 2;
  // A call sign is short: characters beyond this many are ignored.
  static constexpr std::size_t kMaxCallSignCharacters = 64;

  LookupHook(Platform& platform, Settings& settings, DebugLog& log, const Config& config, ProgramState& state,
             Subsystems& subsystems, MainWindow& main);
  explicit LookupHook(Application& app);

  // Subsystems::Hook and Subsystems::Unhook call this hook.
  void Wire(Subsystems& subsystems);

  // Puts WndProc in place of the main window's procedure, keeping the old one in PrevWndProc.
  void Hook();
  // Gives the main window its old procedure back; calling it twice is harmless.
  void Unhook();
  std::intptr_t WndProc(WindowHandle hwnd, std::uint32_t uMsg, std::uintptr_t wParam, std::intptr_t lParam);

 private:
  void MinimizeCase();
  void RestoreCase();
  void RequestCase(std::uintptr_t wParam, std::intptr_t lParam);
  void AppendCharacter(std::intptr_t lParam);
  // A lookup runs, or the request before it is still being prepared (initialize may wait for
  // credentials, pumping events): either way a new request is refused.
  bool Busy() const;
  void ShowWindowCase(std::uintptr_t wParam);
  std::intptr_t CallPrevWndProc(WindowHandle hwnd, std::uint32_t uMsg, std::uintptr_t wParam,
                                std::intptr_t lParam);
  void Log(const std::string& label, const std::string& value) const;

  Platform& platform_;
  Settings& settings_;
  DebugLog& log_;
  const Config& config_;
  ProgramState& state_;
  Subsystems& subsystems_;
  MainWindow& main_;
  bool initializing_ = false;
  bool told_too_long_ = false;
};

}  // namespace callvane
