#pragma once

#include "platform/Timer.h"

namespace callvane {

class Application;
struct Subsystems;

// Stands in for the setup panels when the program has no windows: it tells the user how to
// set the lookup type and credentials (callvane --configure), then takes the credentials from
// the settings file as soon as they are there, as the password panel's OK would. So a lookup
// waiting for a user name goes on once the user has run --configure.
class HeadlessCredentials {
 public:
  explicit HeadlessCredentials(Application& app);

  // Subsystems::mnuSetUsernameandPassword_Click and Subsystems::configureapp.
  void Wire(Subsystems& subsystems);

  // The credentials panel: tells the user once, then watches the settings file.
  void ShowPasswordSetup();
  // The first-run configuration: tells the user, then ends the program at once.
  void configureapp();

 private:
  void CheckSettings();

  Application& app_;
  Timer poll_;
  bool told_ = false;
};

}  // namespace callvane
