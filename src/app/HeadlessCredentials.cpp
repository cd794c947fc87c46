/*
 * Tells the user in message boxes which command sets the lookup type or the credentials, and polls
 * the settings file until a user name is there. Wire puts these actions behind the Subsystems
 * hooks. ShowPasswordSetup starts the poll, and CheckSettings copies what it finds into the
 * program state and stops it. The hooks and the timer callback hold this, so the object must stay
 * in place for as long as they can run.
 */
#include "app/HeadlessCredentials.h"

#include <chrono>
#include <string>

#include "app/Application.h"
#include "app/StoredSecret.h"
#include "platform/Dialogs.h"
#include "platform/EventLoop.h"

namespace callvane {
namespace {

using namespace std::chrono_literals;

constexpr const char* kNotSet = "Not Set";

// One shell word, whatever the folder's name holds.
std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  // Inside single quotes a shell takes no escapes, so each quote closes the word, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ConfigureCommand(const Application& app, const std::string& type) {
  return ConfigureCommandLine(app.settings.programFolder(), type);
}

}  // namespace

std::string ConfigureCommandLine(const std::filesystem::path& home, const std::string& type) {
  return "callvane --home " + ShellQuoted(home.string()) + " --configure --type " + type + " --user NAME";
}

HeadlessCredentials::HeadlessCredentials(Application& app) : app_(app), poll_(app.platform.loop, 1000ms) {
  poll_.onTick = [this] { CheckSettings(); };
}

void HeadlessCredentials::Wire(Subsystems& subsystems) {
  subsystems.mnuSetUsernameandPassword_Click = [this] { ShowPasswordSetup(); };
  subsystems.configureapp = [this] { configureapp(); };
  subsystems.LookupNotConfigured = [this] {
    // Never cleared, so requests bring up the message once per run; direct calls to
    // TellNotConfigured do not count.
    if (told_request_) return;
    told_request_ = true;
    TellNotConfigured();
  };
}

void HeadlessCredentials::TellNotConfigured() {
  app_.platform.dialogs.messageBox(
      "No lookup type is set, so Logger32's lookups are not answered. Set it with: " +
          ConfigureCommand(app_, "XML|HTTP") + ", then start Callvane again.",
      Dialogs::Buttons::Ok, Dialogs::Icon::Exclamation, "Callvane");
}

void HeadlessCredentials::ShowPasswordSetup() {
  // Further calls while the credentials are still awaited show nothing and only keep the poll on.
  if (!told_) {
    told_ = true;
    // Anything but "HTTP", an unset type included, is shown as XML.
    const std::string type = app_.state.LookupType == "HTTP" ? "HTTP" : "XML";
    app_.platform.dialogs.messageBox(
        "No " + type + " user name and password are set. Set them with: " + ConfigureCommand(app_, type),
        Dialogs::Buttons::Ok, Dialogs::Icon::Exclamation, "Callvane");
  }
  poll_.setEnabled(true);
}

void HeadlessCredentials::configureapp() {
  app_.platform.dialogs.messageBox(
      "No lookup type is set. Set it with: " + ConfigureCommand(app_, "XML|HTTP") +
          ", then start Callvane again.",
      Dialogs::Buttons::Ok, Dialogs::Icon::Exclamation, "Configuration Complete");
  // As the first-run configuration does: the program ends at once, without the shutdown.
  app_.platform.loop.quit();
}

void HeadlessCredentials::CheckSettings() {
  // Only the keys of the type this run uses: another type's user never logs in here.
  const std::string type = app_.state.LookupType;
  // Returning here or below leaves the timer on, so the next tick looks again.
  if (type != "XML" && type != "HTTP") return;
  const std::string user = app_.settings.ReadIniValue(type + "UserName", kNotSet);
  if (user == kNotSet) return;
  const std::string stored = app_.settings.ReadIniValue(type + "Password", kNotSet);
  // A missing password does not hold things up: the marker itself is passed on without being
  // revealed, and AddSecret ignores it.
  const std::string password =
      stored == kNotSet ? std::string(kNotSet) : RevealStoredPassword(app_.platform.protector, stored);
  // Registered before the password enters the program state, so log lines written from then on
  // mask it.
  app_.log.AddSecret(password);
  app_.state.UserPassword = password;
  if (type == "HTTP")
    app_.state.HTTPUseExtendedData = SettingAsBool(app_.settings.ReadIniValue("HTTPUseExtendedData", "True"));
  // Last: a lookup waiting for a user name goes on once it is set.
  app_.state.UserName = user;
  // The credentials are in, so polling ends; clearing told_ lets a later ShowPasswordSetup show
  // its message again.
  poll_.setEnabled(false);
  told_ = false;
}

}  // namespace callvane
