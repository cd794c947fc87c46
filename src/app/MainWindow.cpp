/*
 * Runs the main window from start-up to closing: it takes the instance lock, creates the window,
 * reads the settings, lays the controls out for the lookup type in use and stores the browser
 * window's place on the way out. User actions come from the view through OnControl to handlers
 * registered with On, while frame commands travel as messages through the window's procedure. The
 * rest of the program is reached through the callbacks in Subsystems and the shared ProgramState.
 * A nonzero handle_ marks the loaded window; without it, control events and resizes are ignored.
 */
#include "app/MainWindow.h"

#include <cmath>
#include <exception>
#include <stdexcept>
#include <string>

#include "app/DebugLog.h"
#include "app/MainWindowDesign.h"
#include "app/ProgramState.h"
#include "app/Settings.h"
#include "app/Step.h"
#include "app/Subsystems.h"
#include "app/Version.h"
#include "platform/Dialogs.h"
#include "platform/EventLoop.h"
#include "platform/InstanceLock.h"
#include "platform/Platform.h"
#include "platform/WebBrowser.h"

namespace callvane {
namespace {

using namespace std::chrono_literals;

// Position and size are rounded separately, so an edge can land a pixel off: left 100 and width
// 100 give 7 + 7 = 14, while 200 twips on their own give 13.
Rect ToPixels(const Rect& twips) {
  return {TwipsToPixels(twips.left), TwipsToPixels(twips.top), TwipsToPixels(twips.width),
          TwipsToPixels(twips.height)};
}

}  // namespace

int TwipsToPixels(int twips) {
  // 195 twips give 13, and 5125 give 341.67, rounded to 342. A whole number of twips never falls
  // exactly halfway, as that would take 7.5 above a multiple of 15.
  return static_cast<int>(std::nearbyint(twips / 15.0));
}

MainWindow::MainWindow(Platform& platform, Settings& settings, DebugLog& log, ProgramState& state,
                       Subsystems& subsystems, Forms& forms, MainWindowView& view)
    : Timer1(platform.loop, 45000ms),
      Timer2(platform.loop, 1000ms),
      TimerFlash(platform.loop, 10000ms),
      platform_(platform),
      settings_(settings),
      log_(log),
      state_(state),
      subsystems_(subsystems),
      forms_(forms),
      view_(view) {
  Timer1.onTick = [this] { Subsystems::Call(subsystems_.LookupTimeout); };
  Timer2.onTick = [this] { Unload(); };
  TimerFlash.onTick = [this] { view_.flash(); };
  ApplyMainWindowDesign(view_);
  On(MainControl::mnuDebugOn, ControlEvent::Click, [this] { mnuDebug_Click(0); });
  On(MainControl::mnuDebugOff, ControlEvent::Click, [this] { mnuDebug_Click(1); });
  On(MainControl::mnuAbout, ControlEvent::Click, [this] { mnuAbout_Click(); });
  On(MainControl::mnuUpdateAvailable, ControlEvent::Click,
     [this] { Subsystems::Call(subsystems_.mnuUpdateAvailable_Click); });
  // Registered last, when the design is applied and the menu handlers exist, so the view has no
  // form to report to before then.
  view_.setEvents(this);
}

MainWindow::~MainWindow() {
  // The view lets go first, so it cannot report to an object that is being destroyed. After Unload
  // handle_ is already 0, which keeps the window from being destroyed twice.
  view_.setEvents(nullptr);
  if (handle_ != 0) platform_.windows.destroyWindow(handle_);
}

// Registering again for the same control and event replaces the earlier handler. An empty function
// switches the event off, since OnControl skips it.
void MainWindow::On(MainControl c, ControlEvent e, std::function<void()> handler) {
  handlers_[{c, e}] = std::move(handler);
}

void MainWindow::OnControl(MainControl c, ControlEvent e) {
  if (!loaded()) return;
  auto it = handlers_.find({c, e});
  if (it == handlers_.end() || !it->second) return;
  // Copied: a handler may replace handlers while it runs.
  auto handler = it->second;
  Step([&] { handler(); });
}

void MainWindow::Form_MouseMove() {
  for (MainControl link : {MainControl::warnlLabel2, MainControl::passLabel3})
    if (view_.isVisible(link)) view_.setForeColor(link, kBlue);
}

void MainWindow::Form_ShowWindow(bool shown) {
  // Sends only the message; ShowWindow is the one that also changes the view's visibility.
  if (handle_ != 0) platform_.windows.sendMessage(handle_, WM_SHOWWINDOW, shown ? 1 : 0, 0);
}

void MainWindow::mnuAbout_Click() {
  // A topmost window would stay above an ordinary About window, so this one gives up that place
  // first. Nothing here puts it back afterwards.
  Step([&] { SetTopMostWindow(false); });
  Subsystems::Call(subsystems_.ShowAbout);
}

void MainWindow::Form_Resize() {
  // Both flags hold the layout back while the user picks a lookup type or sets the password. A
  // LookupType other than XML or HTTP, such as the default "Not Set", moves nothing here, although
  // Form_Load gives it the compact window.
  if (!loaded() || state_.SelectingLookupType || state_.SettingPassword) return;
  if (state_.LookupType == "XML")
    LayOutCompactControls();
  else if (state_.LookupType == "HTTP")
    LayOutBrowserControls();
}

void MainWindow::LayOutCompactControls() {
  using C = MainControl;
  Step([&] {
    view_.setGeometry(C::lbllabel1,
                      {120, 120, view_.geometry(C::lbllabel1).width, view_.geometry(C::lbllabel1).height});
    // Read back after the move, so the next label follows the geometry the view really has: with a
    // label 900 wide it goes to 120 + 900 + 5 = 1025.
    const Rect label = view_.geometry(C::lbllabel1);
    const Rect call = view_.geometry(C::lblLookupCallsign);
    view_.setGeometry(C::lblLookupCallsign, {label.left + label.width + 5, 120, call.width, call.height});
  });
  // Each size step on its own: a minimized window refuses them.
  Step([&] {
    Rect r = view_.windowGeometry();
    r.width = UpdateAvailable ? 5175 : 3660;
    view_.setWindowGeometry(r);
  });
  // The height is only ever reduced: 2000 becomes 1500, while 1200 stays.
  Step([&] {
    Rect r = view_.windowGeometry();
    if (r.height > 1500) {
      r.height = 1500;
      view_.setWindowGeometry(r);
    }
  });
  // The width is read anew and set again only if it is still over the limit, so a window that took
  // the first request is left alone.
  Step([&] {
    Rect r = view_.windowGeometry();
    const int widest = UpdateAvailable ? 5175 : 3660;
    if (r.width > widest) {
      r.width = widest;
      view_.setWindowGeometry(r);
    }
  });
}

void MainWindow::LayOutBrowserControls() {
  using C = MainControl;
  auto place = [&](C c, int left, int top) {
    const Rect now = view_.geometry(c);
    view_.setGeometry(c, {left, top, now.width, now.height});
  };
  // The steps depend on their order, since later ones read geometry that earlier ones set. With a
  // client width of 10800 the address box becomes 3600 wide, and cmdGo goes to 5 + 3600 + 10 =
  // 3615.
  Step([&] {
    const Rect now = view_.geometry(C::txtAddress);
    view_.setGeometry(C::txtAddress, {5, 0, view_.clientWidth() / 3, now.height});
  });
  Step([&] {
    const Rect address = view_.geometry(C::txtAddress);
    place(C::cmdGo, address.left + address.width + 10, 20);
  });
  // The browser's top follows the address box, but its width comes from the outer window and its
  // height from the client area. A window 11000 wide gives a browser 10820 wide.
  Step([&] {
    const Rect address = view_.geometry(C::txtAddress);
    view_.setGeometry(C::WebBrowser1, {30, address.top + address.height + 20,
                                       view_.windowGeometry().width - 180, view_.clientHeight() - 380});
  });
  Step([&] {
    // Each button is placed 40 past the right edge of the one before: if cmdGo ends at 4000,
    // cmdBack starts at 4040. The list order is therefore the order on screen, and cmdRefresh, the
    // last, anchors the labels in the next step.
    C previous = C::cmdGo;
    for (C button : {C::cmdBack, C::cmdForward, C::cmdStop, C::cmdRefresh}) {
      const Rect before = view_.geometry(previous);
      place(button, before.left + before.width + 40, 20);
      previous = button;
    }
  });
  Step([&] {
    const Rect refresh = view_.geometry(C::cmdRefresh);
    place(C::lbllabel1, refresh.left + refresh.width + 200, 30);
    const Rect label = view_.geometry(C::lbllabel1);
    place(C::lblLookupCallsign, label.left + label.width + 3, 30);
  });
}

void MainWindow::RestoreWindowPosition() {
  struct Restore {
    const char* key;
    const char* fallback;
    int Rect::*field;
    const char* label;
  };
  static constexpr Restore kPlace[] = {
      {"HTTPTop", "195", &Rect::top, "RestoreWindowSettings  ->HTTPTopLocation= "},
      {"HTTPLeft", "105", &Rect::left, "RestoreWindowSettings  ->HTTPLeftLocation= "},
      {"HTTPHeight", "6590", &Rect::height, "RestoreWindowSettings  ->HTTPWindowHeight= "},
      {"HTTPWidth", "11000", &Rect::width, "RestoreWindowSettings  ->HTTPWindowWidth= "},
  };
  try {
    const auto state = static_cast<int>(SettingAsNumber(settings_.ReadIniValue("HTTPWindowState", "0")));
    // SaveWindowPosition stores WindowState cast to a number, so Minimized must be 1 and Maximized
    // 2 for the state to survive a round trip. Any other number gives a normal window.
    view_.setWindowState(state == 1 ? WindowState::Minimized
                                    : (state == 2 ? WindowState::Maximized : WindowState::Normal));
    if (log_.Debug)
      log_.DebugWrite("RestoreWindowSettings  ->WindowState= ",
                      std::to_string(static_cast<int>(view_.windowState())));
    for (const Restore& p : kPlace) {
      Rect r = view_.windowGeometry();
      r.*(p.field) = static_cast<int>(SettingAsNumber(settings_.ReadIniValue(p.key, p.fallback)));
      // A refusal becomes an exception so that the catch below ends the whole restore. If a
      // minimized window refuses the top, the left, height, width and HTTPAlwaysonTop keep the
      // values they had.
      if (!view_.setWindowGeometry(r)) throw std::runtime_error("Invalid procedure call or argument");
      if (log_.Debug) log_.DebugWrite(p.label, std::to_string(view_.windowGeometry().*(p.field)));
    }
    HTTPAlwaysonTop = SettingAsBool(settings_.ReadIniValue("HTTPAlwaysonTop", "True"));
  } catch (const std::exception& e) {
    if (log_.Debug) log_.DebugWrite("RestoreWindowSettings  ->ERROR!= ", std::string("5   ") + e.what());
  }
}

MainWindow::LoadResult MainWindow::Form_Load() {
  // 1. One copy per program folder.
  if (!platform_.instance.acquire(settings_.programFolder().string())) {
    platform_.dialogs.messageBox(" Already Running!", Dialogs::Buttons::Ok, Dialogs::Icon::None,
                                 kProgramTitle);
    // No window exists and no setting has been read at this point, so a second copy has nothing to
    // undo. It never joins forms_, which makes a later Unload on it do nothing.
    return LoadResult::AlreadyRunning;
  }
  // Once the handle is stored, loaded() is true and events from the view are acted on during the
  // rest of the start-up. The procedure captures this, so the window must not outlive the object.
  handle_ = platform_.windows.createWindow(
      kCaption, [this](WindowHandle h, std::uint32_t m, std::uintptr_t w, std::intptr_t l) {
        return DefaultWindowProc(h, m, w, l);
      });
  forms_.add(*this);
  view_.setCaption(kCaption);
  view_.setWindowGeometry(kDesignGeometry);

  Step([&] { state_.InitializeDone = false; });
  Step([&] {
    ShowWindow(false);
    view_.bringToTop();
  });
  // Read ahead of the other settings so that the later steps already know whether to log.
  Step([&] { log_.Debug = SettingAsBool(settings_.ReadIniValue("Debug", "False")); });
  Step([&] { Subsystems::Call(subsystems_.SetupBrowserEmulation); });
  Step([&] { state_.LookupType = settings_.ReadIniValue("LookupType", "Not Set"); });
  Step([&] {
    LookupTypeVisible(false);
    state_.DoingLookup = false;
    state_.SelectingLookupType = false;
    PasswordSetupVisible(false);
  });
  Step([&] { settings_.CheckforInIfile(); });
  // The handle is published before Hook is called, so a hook that looks it up in the state finds
  // this window.
  Step([&] {
    state_.MainWindowHandle = handle_;
    Subsystems::Call(subsystems_.Hook);
  });
  Step([&] {
    state_.LookupRequestMessage = platform_.windows.registerWindowMessage("InternetCallsignLookup");
  });
  Step([&] {
    Updating = SettingAsBool(settings_.ReadIniValue("Updating", "False"));
    if (Updating) Subsystems::Call(subsystems_.FinishUpdate);
  });
  Step([&] { state_.LookupTypeChanged = false; });
  Step([&] {
    state_.AlwaysShowExtended = SettingAsBool(settings_.ReadIniValue("AlwaysShowExtended", "False"));
  });
  Step([&] { state_.LoggedIn = false; });
  Step([&] { platform_.browser.navigate("about:blank"); });
  Step([&] { settings_.WriteIniValue("Version", ProgramVersion()); });
  // The flag also matters to LayOutCompactControls, which makes the window 5175 wide instead of
  // 3660 while it is set.
  Step([&] {
    UpdateAvailable = SettingAsBool(settings_.ReadIniValue("UpdateAvailable", "False"));
    view_.setVisible(MainControl::mnuUpdateAvailable, UpdateAvailable);
    if (UpdateAvailable) TimerFlash.setEnabled(true);
  });
  // Going through the click handler makes the two menu check marks agree with the flag read above.
  // It also writes that value back to the settings.
  Step([&] { mnuDebug_Click(log_.Debug ? 0 : 1); });
  Step([&] {
    if (state_.LookupType == "HTTP")
      LayOutBrowserWindow();
    else
      LayOutCompactWindow();
  });
  Step([&] { ShowWindow(true); });
  Step([&] {
    if (log_.Debug) {
      log_.DebugWrite("FormLoad WebLookupMeTop  -> ", std::to_string(view_.windowGeometry().top));
      log_.DebugWrite("Form_Load End  -> ", "");
    }
  });
  return LoadResult::Loaded;
}

void MainWindow::LayOutBrowserWindow() {
  int state = 0;
  Step([&] { state = static_cast<int>(SettingAsNumber(settings_.ReadIniValue("HTTPWindowState", "0"))); });
  Step([&] { view_.setBorderStyle(BorderStyle::Sizable); });
  // Only a stored state of 0 opens the window normally and on top. Any other number starts it
  // minimized, and WindowMinimized then also suppresses the redraw below.
  Step([&] {
    if (state == 0) {
      state_.WindowMinimized = false;
      SetTopMostWindow(true);
    } else {
      state_.WindowMinimized = true;
      view_.setWindowState(WindowState::Minimized);
    }
  });
  Step([&] {
    view_.setVisible(MainControl::lbllabel1, false);
    view_.setVisible(MainControl::lblLookupCallsign, false);
  });
  Step([&] {
    if (!state_.WindowMinimized) view_.redraw();
  });
  ApplyStoredBrowserPlace("FormLoad  ->");
  // Read here too, so that shutdown stores back what the user chose, not the default.
  Step([&] { HTTPAlwaysonTop = SettingAsBool(settings_.ReadIniValue("HTTPAlwaysonTop", "True")); });
}

Rect MainWindow::ApplyStoredBrowserPlace(const std::string& log_prefix) {
  // Each value is set on its own and logged as the window has it afterwards.
  struct Placement {
    const char* key;
    const char* fallback;
    int Rect::*field;
    const char* label;
  };
  static constexpr Placement kPlacements[] = {
      {"HTTPTop", "195", &Rect::top, "HTTPTopLocation= "},
      {"HTTPLeft", "105", &Rect::left, "HTTPLeftLocation= "},
      {"HTTPHeight", "6590", &Rect::height, "HTTPWindowHeight= "},
      {"HTTPWidth", "11000", &Rect::width, "HTTPWindowWidth= "},
  };
  Rect applied = view_.windowGeometry();
  for (const Placement& p : kPlacements) {
    Step([&] {
      // applied keeps the stored value even if the window refuses it, so the caller still gets the
      // wanted place while the log shows the actual one. For a stored top of 300 and a refusing
      // window, the result's top is 300.
      applied.*(p.field) = static_cast<int>(SettingAsNumber(settings_.ReadIniValue(p.key, p.fallback)));
      // Taken afresh each time, so one call changes one field and does not repeat a value the
      // window refused before.
      Rect r = view_.windowGeometry();
      r.*(p.field) = applied.*(p.field);
      view_.setWindowGeometry(r);
      if (log_.Debug)
        log_.DebugWrite(log_prefix + p.label, std::to_string(view_.windowGeometry().*(p.field)));
    });
  }
  return applied;
}

void MainWindow::LayOutCompactWindow() {
  // The size has to be set before the window is minimized, because a minimized window refuses it.
  Step([&] { view_.setWindowGeometry({105, 200, 5125, 1500}); });
  Step([&] { view_.setBorderStyle(BorderStyle::FixedSingle); });
  Step([&] { view_.setWindowState(WindowState::Minimized); });
  Step([&] { SetTopMostWindow(false); });
}

void MainWindow::Unload() {
  // Closing can be asked for by Timer2, by the posted close command or by a direct call. Once the
  // form has left forms_, further requests end here.
  if (!forms_.contains(*this)) return;
  Form_QueryUnload();
  Form_Unload();
  if (handle_ != 0) {
    platform_.windows.destroyWindow(handle_);
    handle_ = 0;
  }
  // Hiding has to come after Form_Unload, since SaveWindowPosition stores nothing for a hidden
  // window.
  Step([&] { view_.setWindowVisible(false); });
  forms_.remove(*this);
}

void MainWindow::Form_QueryUnload() {
  Step([&] { Subsystems::Call(subsystems_.Unhook); });
}

void MainWindow::Form_Unload() {
  Step([&] {
    if (log_.Debug) log_.DebugWrite("Form_Unload  -> ", "");
  });
  Step([&] {
    state_.LookupCall.clear();
    state_.SelectingLookupType = false;
    state_.SettingPassword = false;
  });
  Step([&] {
    if (state_.LookupType == "HTTP" && !state_.LookupTypeChanged) SaveWindowPosition();
  });
  Step([&] { Subsystems::Call(subsystems_.CloseAbout); });
  // Form_QueryUnload has already called Unhook during the same Unload, so Unhook must tolerate a
  // second call.
  Step([&] { Subsystems::Call(subsystems_.Unhook); });
  Step([&] { Timer1.setEnabled(false); });
  Step([&] {
    if (state_.ExtendedWindowOpen) Subsystems::Call(subsystems_.CloseExtended);
  });
  // Timer2's tick may itself have called Unload, so the timer must accept being stopped from
  // within its own tick.
  Timer2.setEnabled(false);
  TimerFlash.setEnabled(false);
}

// Index 0 turns logging on and 1 turns it off. Any other index leaves the flag and check marks
// alone but still writes both settings.
void MainWindow::mnuDebug_Click(int index) {
  if (index == 0) {
    view_.setChecked(MainControl::mnuDebugOn, true);
    view_.setChecked(MainControl::mnuDebugOff, false);
    log_.Debug = true;
  } else if (index == 1) {
    view_.setChecked(MainControl::mnuDebugOn, false);
    view_.setChecked(MainControl::mnuDebugOff, true);
    log_.Debug = false;
  }
  settings_.WriteIniValue("Debug", log_.Debug ? "True" : "False");
  settings_.WriteIniValue("Version", ProgramVersion());
}

void MainWindow::HTTPVisible(bool state) {
  for (MainControl c : {MainControl::txtAddress, MainControl::cmdGo, MainControl::WebBrowser1,
                        MainControl::cmdBack, MainControl::cmdForward, MainControl::cmdStop,
                        MainControl::cmdRefresh, MainControl::lbllabel1, MainControl::lblLookupCallsign})
    view_.setVisible(c, state);
}

void MainWindow::XMLVisible(bool state) {
  for (MainControl c : {MainControl::lbllabel1, MainControl::lblLookupCallsign}) view_.setVisible(c, state);
}

void MainWindow::LookupTypeVisible(bool state) {
  for (MainControl c :
       {MainControl::warnLabel1, MainControl::warnoptLookupTypeXML, MainControl::warnlblForInformation,
        MainControl::warnlLabel2, MainControl::warnoptLookupTypeHTTP, MainControl::warnCommand1})
    view_.setVisible(c, state);
}

void MainWindow::PasswordSetupVisible(bool state) {
  for (MainControl c : {MainControl::passLabel1, MainControl::passLabel3, MainControl::passLabel2,
                        MainControl::passCommand1, MainControl::lblUsername, MainControl::lblPassword,
                        MainControl::txtpassUserName, MainControl::passPassword})
    view_.setVisible(c, state);
}

// Works on whichever window is passed in, but the repaint always goes to the main window.
void MainWindow::SetTopMostWindow(bool on_top, WindowView& window, const Rect& pixels) {
  window.setTopMost(on_top, pixels);
  view_.redraw();
}

void MainWindow::SetTopMostWindow(bool on_top) {
  SetTopMostWindow(on_top, view_, ToPixels(view_.windowGeometry()));
}

void MainWindow::SaveWindowPosition() {
  const bool visible = view_.windowVisible();
  if (log_.Debug) log_.DebugWrite("-SaveWindowSettings  ->Visibility= ", visible ? "True" : "False");
  if (!visible) return;
  const auto window_state = static_cast<int>(view_.windowState());
  settings_.WriteIniValue("HTTPWindowState", std::to_string(window_state));
  if (log_.Debug) log_.DebugWrite("-SaveWindowSettings  ->WindowState= ", std::to_string(window_state));
  // A minimized window stores only its state, so the place from an earlier run stays in the
  // settings for the next normal start.
  if (view_.windowState() == WindowState::Minimized) return;
  const Rect r = view_.windowGeometry();
  // Zero and negative positions are not stored. With top 300 and left -60, HTTPTop becomes 300 and
  // HTTPLeft keeps its previous value.
  if (r.top > 0) {
    settings_.WriteIniValue("HTTPTop", std::to_string(r.top));
    if (log_.Debug) log_.DebugWrite("-SaveWindowSettings  ->HTTPTopLocation= ", std::to_string(r.top));
  }
  if (r.left > 0) {
    settings_.WriteIniValue("HTTPLeft", std::to_string(r.left));
    if (log_.Debug) log_.DebugWrite("-SaveWindowSettings  ->HTTPLeftLocation= ", std::to_string(r.left));
  }
  settings_.WriteIniValue("HTTPHeight", std::to_string(r.height));
  if (log_.Debug) log_.DebugWrite("-SaveWindowSettings  ->HTTPHeight= ", std::to_string(r.height));
  settings_.WriteIniValue("HTTPWidth", std::to_string(r.width));
  if (log_.Debug) log_.DebugWrite("-SaveWindowSettings  ->HTTPWidth= ", std::to_string(r.width));
  settings_.WriteIniValue("HTTPAlwaysonTop", HTTPAlwaysonTop ? "True" : "False");
}

void MainWindow::ShowWindow(bool visible) {
  view_.setWindowVisible(visible);
  if (handle_ != 0) platform_.windows.sendMessage(handle_, WM_SHOWWINDOW, visible ? 1 : 0, 0);
}

void MainWindow::SysCommand(std::uintptr_t command) {
  // Sent as a message rather than acted on directly, so that a hook on the window sees the command
  // before DefaultWindowProc carries it out.
  if (handle_ != 0) platform_.windows.sendMessage(handle_, WM_SYSCOMMAND, command, 0);
}

std::intptr_t MainWindow::DefaultWindowProc(WindowHandle, std::uint32_t msg, std::uintptr_t wParam,
                                            std::intptr_t) {
  if (msg != WM_SYSCOMMAND) return 0;
  // Windows uses the low four bits of a system command internally, so they are masked off before
  // comparing: 0xF032, from a double click on the title bar, becomes 0xF030, SC_MAXIMIZE.
  switch (wParam & 0xFFF0) {
    case SC_MINIMIZE:
      view_.setWindowState(WindowState::Minimized);
      break;
    case SC_MAXIMIZE:
      view_.setWindowState(WindowState::Maximized);
      break;
    case SC_RESTORE:
      view_.setWindowState(WindowState::Normal);
      break;
    case SC_CLOSE:
      // Closing from inside the window's own procedure: finish the message first.
      platform_.loop.post([this] { Unload(); });
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace callvane
