#pragma once

#include <functional>
#include <string>

namespace callvane {

// Calls between the subsystems, so that each is built and tested on its own. The program's
// composition (main, or a test) wires each to the object that does it; an unwired call does
// nothing.
struct Subsystems {
  // Browser emulation setting, done at start-up.
  std::function<void()> SetupBrowserEmulation;
  // The request hook on the main window's procedure.
  std::function<void()> Hook;
  std::function<void()> Unhook;
  // Lookups: the once-per-run initialisation and the two lookup types (the call sign by reference).
  std::function<void()> initialize;
  std::function<void(std::string&)> XMLweblookup;
  std::function<void(std::string&)> WebLookup2;
  // Timer1 fired: the lookup took too long.
  std::function<void()> LookupTimeout;
  // Setup panels of the lookup type and the credentials.
  std::function<void()> configureapp;
  std::function<void()> mnuSetUsernameandPassword_Click;
  // A request from Logger32 while no lookup type is set (it is not answered).
  std::function<void()> LookupNotConfigured;
  // Extended information window.
  std::function<void()> ShowExtendedWindow;
  std::function<void()> CloseExtended;
  // Updates: the check after a lookup and the finish of an installed update.
  std::function<void()> CheckforUpdate;
  std::function<void()> FinishUpdate;
  // The main window's "** Update Available **" menu item; the About window's update link.
  std::function<void()> mnuUpdateAvailable_Click;
  std::function<void()> AboutCheckforUpdate;
  // About window.
  std::function<void()> ShowAbout;
  std::function<void()> CloseAbout;

  static void Call(const std::function<void()>& f) {
    if (f) f();
  }
  static void Call(const std::function<void(std::string&)>& f, std::string& text) {
    if (f) f(text);
  }
};

}  // namespace callvane
