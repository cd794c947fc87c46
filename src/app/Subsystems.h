#pragma once

#include <functional>

namespace callvane {

// Calls from the application shell into the other subsystems. main wires each to its
// subsystem; an unwired call does nothing.
struct Subsystems {
  std::function<void()> SetupBrowserEmulation;
  std::function<void()> Hook;
  std::function<void()> Unhook;
  std::function<void()> FinishUpdate;
  std::function<void()> CloseAbout;
  std::function<void()> CloseExtended;
  // Timer1 fired: the lookup took too long.
  std::function<void()> LookupTimeout;

  static void Call(const std::function<void()>& f) {
    if (f) f();
  }
};

}  // namespace callvane
