/*
 * Stores the lookup type, user name and password from the command line. The options are parsed and
 * checked first; RunConfigureCommand then obtains the password, and ConfigureCredentials compares
 * the credentials with the stored ones and writes what differs. A missing password, or one that
 * cannot be protected, ends the command before ConfigureCredentials writes its first setting.
 */
#include "xmllookup/ConfigureCommand.h"

#include "app/ExitStatus.h"
#include "app/IniFile.h"
#include "app/Settings.h"
#include "app/StoredSecret.h"
#include "platform/DataProtector.h"

namespace callvane {
namespace {

constexpr const char* kNotSet = "Not Set";

}  // namespace

std::string CheckConfigureOptions(const ConfigureOptions& options) {
  // The comparison is exact, so "xml" is refused. The type is tested first: when both options are
  // wrong, the error is about the type.
  if (options.type != "XML" && options.type != "HTTP") return "--type must be XML or HTTP";
  if (options.user.empty()) return "--user NAME is required";
  if (HasControlCharacter(options.user))
    return "the user name must not hold control characters (such as a line break)";
  return "";
}

std::optional<ConfigureOptions> ParseConfigureOptions(const std::vector<std::string>& args,
                                                      std::string& error) {
  ConfigureOptions options;
  // The bound i + 1 leaves out a last argument that has no value and holds for an empty list too.
  // With "--type XML --user" the user stays empty and the check below reports it. A repeated
  // option takes its last value.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--type")
      options.type = args[++i];
    else if (args[i] == "--user")
      options.user = args[++i];
  }
  error = CheckConfigureOptions(options);
  if (!error.empty()) return std::nullopt;
  return options;
}

std::string ConfigureCredentials(Settings& settings, DataProtector& protector,
                                 const ConfigureOptions& options, const std::string& password,
                                 bool* write_failed) {
  // Any type other than "HTTP" gets the XML keys, so the options must have passed
  // CheckConfigureOptions.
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
  // "Not Set" is a marker and not a protected password, so it is not revealed. The comparison
  // below is between plain texts.
  const std::string password_now = stored == kNotSet ? kNotSet : RevealStoredPassword(protector, stored);

  // Every write is checked: the first that fails ends the command with its reason.
  std::string why;
  // Once why holds a reason, the && skips the later writes, so the first reason is the one
  // reported.
  auto write = [&](const std::string& key, const std::string& value) {
    return why.empty() && !settings.WriteIniValue(key, value, &why);
  };
  write("LookupType", options.type);
  // With the user name and password both unchanged, only LookupType is written and
  // HTTPUseExtendedData keeps its value.
  if (options.user != user_now) {
    write(user_key, options.user);
    if (http) write("HTTPUseExtendedData", "True");
  }
  if (password.empty()) {
    write(password_key, kNotSet);
    if (http) write("HTTPUseExtendedData", "False");
  }
  if (password != password_now) {
    write(password_key, protected_password.value_or(""));
    if (http) write("HTTPUseExtendedData", "True");
  }
  if (why.empty()) return "";
  if (write_failed) *write_failed = true;
  return "the settings could not be stored: " + why;
}

int RunConfigureCommand(Settings& settings, DataProtector& protector, const ConfigureOptions& options,
                        const std::function<std::optional<std::string>()>& read_password, std::ostream& out,
                        std::ostream& err) {
  // Calling an empty std::function throws, so a missing reader is treated as no password given.
  const std::optional<std::string> password = read_password ? read_password() : std::nullopt;
  if (!password) {
    err << "callvane: no password was given; nothing was stored\n";
    return kExitDataError;
  }
  if (password->empty()) {
    err << "callvane: the password is empty; nothing was stored\n";
    return kExitDataError;
  }
  settings.CheckforInIfile();
  bool write_failed = false;
  const std::string error = ConfigureCredentials(settings, protector, options, *password, &write_failed);
  if (!error.empty()) {
    err << "callvane: " << error << "\n";
    // write_failed is still false when protecting the password failed, which gives status 1.
    return write_failed ? kExitCantCreate : 1;
  }
  out << "Lookup type " << options.type << " for user " << options.user << " stored in "
      << settings.iniPath().string() << "\n";
  return 0;
}

}  // namespace callvane
