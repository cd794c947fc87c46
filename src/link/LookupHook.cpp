/*
 * Stands in front of the main window's procedure and sorts its messages: minimize, restore, link
 * requests, and show or hide are handled here and answered with 0, while the rest reach the saved
 * procedure. A lookup arrives as single characters gathered in the shared SearchString, followed
 * by a request that passes the string to the web or XML lookup, as LookupType says. Hiding the
 * window discards the gathered characters and clears the running-lookup mark. Hook must have run
 * before messages arrive here.
 */
#include "link/LookupHook.h"

#include <exception>

#include "app/Application.h"
#include "app/Config.h"
#include "app/DebugLog.h"
#include "app/MainWindow.h"
#include "app/ProgramState.h"
#include "app/Settings.h"
#include "app/Step.h"
#include "app/Subsystems.h"
#include "platform/CodePage.h"
#include "platform/Platform.h"
#include "platform/WebBrowser.h"

namespace callvane {
// Keeps references only, so the objects passed in must outlive the hook.
LookupHook::LookupHook(Platform& platform, Settings& settings, DebugLog& log, const Config& config,
                       ProgramState& state, Subsystems& subsystems, MainWindow& main)
    : platform_(platform),
      settings_(settings),
      log_(log),
      config_(config),
      state_(state),
      subsystems_(subsystems),
      main_(main) {}

LookupHook::LookupHook(Application& app)
    : LookupHook(app.platform, app.settings, app.log, app.config, app.state, app.subsystems, app.main) {}

void LookupHook::Wire(Subsystems& subsystems) {
  // Both callbacks capture this: the hook must stay alive, and at the same address, as long as
  // subsystems may call them.
  subsystems.Hook = [this] { Hook(); };
  subsystems.Unhook = [this] { Unhook(); };
}

void LookupHook::Hook() {
  // The installed procedure captures this too, so Unhook has to run before the hook is destroyed.
  state_.PrevWndProc = platform_.windows.setWindowProc(
      state_.MainWindowHandle, [this](WindowHandle hwnd, std::uint32_t msg, std::uintptr_t wParam,
                                      std::intptr_t lParam) { return WndProc(hwnd, msg, wParam, lParam); });
}

void LookupHook::Unhook() {
  // Before Hook there is nothing to give back; an empty procedure would silence the window.
  if (!state_.PrevWndProc) return;
  // PrevWndProc is left set, so a message still being handled can pass through CallPrevWndProc
  // after the hook is gone from the window.
  platform_.windows.setWindowProc(state_.MainWindowHandle, state_.PrevWndProc);
}

std::intptr_t LookupHook::WndProc(WindowHandle hwnd, std::uint32_t uMsg, std::uintptr_t wParam,
                                  std::intptr_t lParam) {
  if (uMsg == WM_SYSCOMMAND && wParam == SC_MINIMIZE) {
    MinimizeCase();
    return 0;
  }
  if (uMsg == WM_SYSCOMMAND && wParam == SC_RESTORE) {
    RestoreCase();
    return 0;
  }
  // Zero means that no message number has been registered; without the first test, a message
  // numbered 0 would be taken for a lookup request.
  if (state_.LookupRequestMessage != 0 && uMsg == state_.LookupRequestMessage) {
    RequestCase(wParam, lParam);
    return 0;
  }
  if (uMsg == WM_SHOWWINDOW) {
    ShowWindowCase(wParam);
    return 0;
  }
  return CallPrevWndProc(hwnd, uMsg, wParam, lParam);
}

std::intptr_t LookupHook::CallPrevWndProc(WindowHandle hwnd, std::uint32_t uMsg, std::uintptr_t wParam,
                                          std::intptr_t lParam) {
  if (!state_.PrevWndProc) return 0;
  // A copy: the procedure may run Unhook/Hook and replace PrevWndProc while it runs.
  const WindowProc prev = state_.PrevWndProc;
  return prev(hwnd, uMsg, wParam, lParam);
}

void LookupHook::Log(const std::string& label, const std::string& value) const {
  // The test only spares the write: callers build their strings even when Debug is off.
  if (log_.Debug) log_.DebugWrite(label, value);
}

// Only the HTTP type, whose window holds the browser, gives up its topmost place, records the
// minimize in the settings and sets WindowMinimized. For other types just the window state
// changes.
void LookupHook::MinimizeCase() {
  MainWindowView& view = main_.view();
  if (state_.LookupType != "HTTP") {
    Step([&] { view.setWindowState(WindowState::Minimized); });
    return;
  }
  Step([&] { main_.SetTopMostWindow(false); });
  Step([&] { settings_.WriteIniValue("HTTPWindowStateMinimize", "1"); });
  Step([&] { view.setWindowState(WindowState::Minimized); });
  Step([&] {
    Log("mHamCallHookWndProc WindowMinimized  -> ", "Form is minimized");
    Log("mHamCallHookWndProc WindowMinimized LookupCall  -> ", state_.LookupCall);
  });
  state_.WindowMinimized = true;
}

// Other types return to a normal window with a fixed border. HTTP gets back its stored place,
// topmost position and sizable border, and then its page.
void LookupHook::RestoreCase() {
  MainWindowView& view = main_.view();
  if (state_.LookupType != "HTTP") {
    Step([&] { view.setWindowState(WindowState::Normal); });
    Step([&] { view.setBorderStyle(BorderStyle::FixedSingle); });
    return;
  }
  Step([&] { Log("WndProc Restore HTTP  ->Top of Routine ", ""); });
  Step([&] {
    view.setWindowState(WindowState::Normal);
    // The state is read back from the view after the change, so the setting records what the
    // window really took on.
    settings_.WriteIniValue("HTTPWindowStateRestore", std::to_string(static_cast<int>(view.windowState())));
  });

  const Rect applied = main_.ApplyStoredBrowserPlace("WndProc Restore HTTP  ->");
  // The stored place comes back in twips while the topmost call takes pixels, so all four values
  // are converted.
  Step([&] {
    main_.SetTopMostWindow(true, view,
                           Rect{TwipsToPixels(applied.left), TwipsToPixels(applied.top),
                                TwipsToPixels(applied.width), TwipsToPixels(applied.height)});
  });
  Step([&] {
    view.setBorderStyle(BorderStyle::Sizable);
    // Showing a hidden window sends it WM_SHOWWINDOW; an already visible one gets nothing.
    if (!view.windowVisible()) main_.ShowWindow(true);
  });
  // Set here as well as in ShowWindowCase, because a window that was already visible gets no
  // WM_SHOWWINDOW to do it.
  state_.WindowMinimized = false;
  Step([&] {
    Log("mHamCallHookWndProc WindowRestored  -> ", "Form is Restored");
    Log("mHamCallHookWndProc WindowRestored  -> ", state_.LookupCall);
  });
  // ShowWindowCase blanks the browser when the window is hidden, so the page of the last call is
  // loaded again: N0CALL gives WebBase followed by /db/N0CALL. With no call there is nothing to
  // load.
  if (!state_.LookupCall.empty()) {
    Step([&] {
      const std::string address = config_.WebBase + "/db/" + state_.LookupCall;
      view.setText(MainControl::txtAddress, address);
      platform_.browser.setSilent(true);
      platform_.browser.navigate(address);
    });
  }
}

bool LookupHook::Busy() const {
  return state_.DoingLookup || initializing_;
}

void LookupHook::RequestCase(std::uintptr_t wParam, std::intptr_t lParam) {
  if (wParam == kAppendCharacter) {
    // A character refused here is dropped, not queued. Timer1, which ResultRecord treats as the
    // lookup's timeout, is switched on.
    if (Busy()) {
      Step([&] { Log("mHamCallHookCase1 DoingLookupExit  -> ", "True"); });
      main_.Timer1.setEnabled(true);
      return;
    }
    AppendCharacter(lParam);
    return;
  }
  if (wParam != kLookUp) return;  // any other request is swallowed

  // Refused without touching SearchString, which may still belong to the lookup in progress.
  if (Busy()) {
    Step([&] { Log("mHamCallHookCase2 DoingLookupExit  -> ", "True"); });
    main_.Timer1.setEnabled(true);
    return;
  }
  // The lookups set DoingLookup themselves, after initialize; until then this guards.
  const auto initialize = [&] {
    // Keep the call inside this pair: while the flag is up, Busy turns away requests that arrive
    // through events pumped by initialize.
    initializing_ = true;
    Step([&] { Subsystems::Call(subsystems_.initialize); });
    initializing_ = false;
  };
  if (state_.LookupType == "HTTP") {
    Step([&] {
      Log("mHamCallHookcase2HTTP BeforesendToWebLookup  -> ", state_.SearchString);
      Log("mHamCallHookcase2HTTP BeforesendToWebLookupMeTop  -> ",
          std::to_string(main_.view().windowGeometry().top));
    });
    // The page is blanked and the labels are hidden before initialize, which may take a while, so
    // the previous call's result does not stay up beside the new request.
    Step([&] { platform_.browser.navigate("about:blank"); });
    Step([&] {
      main_.view().setVisible(MainControl::lbllabel1, false);
      main_.view().setVisible(MainControl::lblLookupCallsign, false);
    });
    initialize();
    Step([&] { Subsystems::Call(subsystems_.WebLookup2, state_.SearchString); });
    Step([&] { Log("mHamCallHookcase2HTTP ReturnFromWebLookup  -> ", state_.SearchString); });
  } else if (state_.LookupType == "XML") {
    initialize();
    Step([&] { Subsystems::Call(subsystems_.XMLweblookup, state_.SearchString); });
    Step([&] { Log("mHamCallHookcase2XML ReturnFromWebLookup  -> ", state_.SearchString); });
  } else {
    // "Not Set": no lookup; the characters stay and the next ones are appended.
    Step([&] { Subsystems::Call(subsystems_.LookupNotConfigured); });
  }
}

void LookupHook::AppendCharacter(std::intptr_t lParam) {
  // One byte of Windows-1252; anything else cannot be a character.
  if (lParam < 0 || lParam > 255) return;
  // An empty string marks the start of a new call sign, so the notice about length may be logged
  // once more.
  if (state_.SearchString.empty()) told_too_long_ = false;
  // Characters, not bytes: one Windows-1252 character may take up to three bytes of UTF-8.
  std::size_t characters = 0;
  // UTF-8 continuation bytes have 10 as their top bits and are skipped. The euro sign, E2 82 AC,
  // counts as one: E2 masks to C0, the other two to 80.
  for (unsigned char b : state_.SearchString)
    if ((b & 0xC0) != 0x80) ++characters;
  // With 63 characters held the 64th is still added; with 64 held the next is dropped, and only
  // the first one dropped is logged.
  if (characters >= kMaxCallSignCharacters) {
    if (!told_too_long_) {
      told_too_long_ = true;
      Step([&] {
        Log("mHamCallHookCase1 SearchStringTooLong  -> ",
            "characters after the first " + std::to_string(kMaxCallSignCharacters) + " are ignored");
      });
    }
    return;
  }
  state_.SearchString += AnsiCharToUtf8(static_cast<unsigned char>(lParam));
  Step([&] { Log("mHamCallHookCase1 SearchStringfromL32  -> ", state_.SearchString); });
}

void LookupHook::ShowWindowCase(std::uintptr_t wParam) {
  // wParam is 0 for hiding and 1 for showing; another value changes nothing and is only logged
  // with the state as it was.
  if (wParam == 0) {
    state_.WindowVisibilityState = "Invisible";
    Step([&] { platform_.browser.navigate("about:blank"); });
    Step([&] {
      if (state_.ExtendedWindowOpen) Subsystems::Call(subsystems_.CloseExtended);
    });
    // Without these two resets, characters of an abandoned request would lead the next call sign,
    // and Busy would go on refusing requests after the window was hidden in mid-lookup.
    state_.SearchString.clear();
    state_.DoingLookup = false;
    state_.WindowMinimized = true;
  } else if (wParam == 1) {
    state_.WindowVisibilityState = "Visible";
    state_.WindowMinimized = false;
  }
  Step([&] {
    Log("WM_SHOWWINDOW  ->WindowVisibilityState ",
        state_.WindowVisibilityState + " " + std::to_string(wParam));
  });
}

}  // namespace callvane
