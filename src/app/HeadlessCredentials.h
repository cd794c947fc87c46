#pragma once

#include <filesystem>
#include <string>

#include "platform/Timer.h"

namespace callvane {

class Application;
struct Subsystems;

// The command that sets the lookup type and credentials for the program folder home, ready
// to paste into a shell; type is "XML", "HTTP" or "XML|HTTP".
std::string ConfigureCommandLine(const std::filesystem::path& home, const std::string& type);

// Stands in for the setup panels when the program has no windows: it tells the user how to
// set the lookup type and credentials (callvane --configure), then takes the credentials from
// the settings file as soon as they are there, as the password panel's OK would. So a lookup
// waiting for a user name goes on once the user has run --configure.
class HeadlessCredentials {
 public:
  explicit HeadlessCredentials(Application& app);

  // Subsystems::mnuSetUsernameandPassword_Click, configureapp and LookupNotConfigured.
  void Wire(Subsystems& subsystems);

  // The credentials panel: tells the user once, then watches the settings file for the
  // credentials of the running lookup type.
  void ShowPasswordSetup();
  // The first-run configuration: tells the user, then ends the program at once.
  void configureapp();
  // No lookup type is set: tells the user how to set one. Start-up calls it, and so does the
  // first request from Logger32 that goes unanswered because of it.
  void TellNotConfigured();

 private:
  void CheckSettings();

  Application& app_;
  Timer poll_;
  bool told_ = false;
  bool told_request_ = false;
};

}  // namespace callvane
