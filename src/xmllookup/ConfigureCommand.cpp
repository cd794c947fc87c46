#include "xmllookup/ConfigureCommand.h"

#include "app/Settings.h"
#include "app/StoredSecret.h"
#include "platform/DataProtector.h"

namespace callvane {
namespace {

constexpr const char* kNotSet = "Not Set";

}  // namespace

std::optional<ConfigureOptions> ParseConfigureOptions(const std::vector<std::string>& args,
                                                      std::string& error) {
  ConfigureOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if ((arg == "--type" || arg == "--user") && i + 1 < args.size()) {
      (arg == "--type" ? options.type : options.user) = args[++i];
    } else if (arg == "--type" || arg == "--user") {
      error = arg + " needs a value";
      return std::nullopt;
    }
  }
  if (options.type != "XML" && options.type != "HTTP") {
    error = "--type must be XML or HTTP";
    return std::nullopt;
  }
  if (options.user.empty()) {
    error = "--user NAME is required";
    return std::nullopt;
  }
  return options;
}

std::string ConfigureCredentials(Settings& settings, DataProtector& protector,
                                 const ConfigureOptions& options, const std::string& password) {
  const bool http = options.type == "HTTP";
  const std::string user_key = http ? "HTTPUserName" : "XMLUserName";
  const std::string password_key = http ? "HTTPPassword" : "XMLPassword";

  std::optional<std::string> protected_password;
  if (!password.empty()) {
    protected_password = ProtectSecret(protector, password);
    if (!protected_password) return "the password could not be protected for this user; nothing was stored";
  }

  // What the panel would have in memory: the stored credentials of this type.
  const std::string user_now = settings.ReadIniValue(user_key, kNotSet);
  const std::string stored = settings.ReadIniValue(password_key, kNotSet);
  const std::string password_now = stored == kNotSet ? kNotSet : RevealStoredPassword(protector, stored);

  settings.WriteIniValue("LookupType", options.type);
  if (options.user != user_now) {
    settings.WriteIniValue(user_key, options.user);
    if (http) settings.WriteIniValue("HTTPUseExtendedData", "True");
  }
  if (password.empty()) {
    settings.WriteIniValue(password_key, kNotSet);
    if (http) settings.WriteIniValue("HTTPUseExtendedData", "False");
  }
  if (password != password_now) {
    settings.WriteIniValue(password_key, protected_password.value_or(""));
    if (http) settings.WriteIniValue("HTTPUseExtendedData", "True");
  }
  return "";
}

int RunConfigureCommand(Settings& settings, DataProtector& protector, const ConfigureOptions& options,
                        const std::function<std::optional<std::string>()>& read_password, std::ostream& out,
                        std::ostream& err) {
  const std::optional<std::string> password = read_password ? read_password() : std::nullopt;
  if (!password) {
    err << "callvane: no password was given; nothing was stored\n";
    return 1;
  }
  settings.CheckforInIfile();
  const std::string error = ConfigureCredentials(settings, protector, options, *password);
  if (!error.empty()) {
    err << "callvane: " << error << "\n";
    return 1;
  }
  out << "Lookup type " << options.type << " for user " << options.user << " stored in "
      << settings.iniPath().string() << "\n";
  return 0;
}

}  // namespace callvane
