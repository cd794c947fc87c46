#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "app/FormView.h"
#include "app/Forms.h"
#include "app/MainWindowControls.h"
#include "platform/Timer.h"
#include "platform/WindowSystem.h"

namespace callvane {

class DebugLog;
class Settings;
struct Config;
struct Platform;
struct ProgramState;
struct Subsystems;

using MainWindowView = FormView<MainControl>;

// Twips to pixels: divided by 15, rounded to the nearest whole number, ties to even.
int TwipsToPixels(int twips);

// wndCallvane: the start-up object, the target of Logger32's requests and the host of the
// embedded browser. Owns the window's rules; the view only shows them.
class MainWindow : public Form, public FormEvents<MainControl> {
 public:
  static constexpr const char* kCaption = "InternetCallsignLookup";
  // The window's place and size as designed, before any layout.
  static constexpr Rect kDesignGeometry{105, 195, 11000, 6590};

  MainWindow(Platform& platform, Settings& settings, DebugLog& log, ProgramState& state,
             Subsystems& subsystems, Forms& forms, MainWindowView& view);
  ~MainWindow() override;

  enum class LoadResult { Loaded, AlreadyRunning };
  // The whole start-up. AlreadyRunning: another copy runs; nothing else was done.
  LoadResult Form_Load();
  bool loaded() const { return handle_ != 0; }

  // Closing: query-unload, unload, and the window leaves the program's collection.
  std::string formName() const override { return "wndCallvane"; }
  void Unload() override;

  void mnuDebug_Click(int index);
  void mnuAbout_Click();

  // A handler for what the user does to a control or menu item; one per control and event.
  void On(MainControl c, ControlEvent e, std::function<void()> handler);

  // The view's reports.
  void OnControl(MainControl c, ControlEvent e) override;
  // Over the background every visible link label turns blue again.
  void Form_MouseMove() override;
  // The resize layout of the compact and the browser face.
  void Form_Resize() override;
  void Form_SysCommand(std::uintptr_t command) override { SysCommand(command); }
  void Form_ShowWindow(bool shown) override;

  // Show/hide groups of controls.
  void HTTPVisible(bool state);
  void XMLVisible(bool state);
  void LookupTypeVisible(bool state);
  void PasswordSetupVisible(bool state);

  // SetWindowPos to topmost or not at a place in pixels, then the main window repaints.
  void SetTopMostWindow(bool on_top, WindowView& window, const Rect& pixels);
  // The same for this window at its present place and size.
  void SetTopMostWindow(bool on_top);
  void SaveWindowPosition();
  // The browser window's stored state, place and size and HTTPAlwaysonTop; stops at the first
  // step that fails.
  void RestoreWindowPosition();
  // Sets the browser window's stored top, left, height and width one by one (a minimized
  // window refuses them), logging each as the window then has it under log_prefix.
  // Returns the stored values.
  Rect ApplyStoredBrowserPlace(const std::string& log_prefix);

  // Shows or hides the window; the window's procedure gets WM_SHOWWINDOW.
  void ShowWindow(bool visible);
  // The user's minimize, restore, maximize or close from the window frame: WM_SYSCOMMAND
  // through the window's procedure.
  void SysCommand(std::uintptr_t command);

  WindowHandle handle() const { return handle_; }
  MainWindowView& view() { return view_; }

  // Timer1: the 45-second lookup timeout; Timer2: closes the window; TimerFlash: update flash.
  Timer Timer1;
  Timer Timer2;
  Timer TimerFlash;

  bool Updating = false;
  bool UpdateAvailable = false;
  bool HTTPAlwaysonTop = true;

 private:
  void Form_QueryUnload();
  void Form_Unload();
  void LayOutBrowserWindow();
  void LayOutCompactWindow();
  // The window's own procedure: what runs for messages the hook passes on.
  std::intptr_t DefaultWindowProc(WindowHandle hwnd, std::uint32_t msg, std::uintptr_t wParam,
                                  std::intptr_t lParam);

  void LayOutCompactControls();
  void LayOutBrowserControls();

  std::map<std::pair<MainControl, ControlEvent>, std::function<void()>> handlers_;
  Platform& platform_;
  Settings& settings_;
  DebugLog& log_;
  ProgramState& state_;
  Subsystems& subsystems_;
  Forms& forms_;
  MainWindowView& view_;
  WindowHandle handle_ = 0;
};

}  // namespace callvane
