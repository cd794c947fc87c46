#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace callvane {

class DataProtector;
class Settings;

// `callvane --configure --type XML|HTTP --user NAME`: sets the lookup type and the
// credentials without a window, storing them as the credentials panel does.
struct ConfigureOptions {
  std::string type;
  std::string user;
};

// The options after "--configure" (others, such as --home, are left for the caller to skip).
// Nothing, with error set, when the type or user name is missing or wrong.
std::optional<ConfigureOptions> ParseConfigureOptions(const std::vector<std::string>& args,
                                                      std::string& error);

// Stores "LookupType" and, as the panel's OK would, the user name and the password in its
// protected form (an unchanged value is not written again). The error text, or "" on success.
// Nothing is written when the password cannot be protected.
std::string ConfigureCredentials(Settings& settings, DataProtector& protector,
                                 const ConfigureOptions& options, const std::string& password);

// The whole command: reads the password with read_password (no echo on a terminal), stores,
// reports on out/err. The process's exit status.
int RunConfigureCommand(Settings& settings, DataProtector& protector, const ConfigureOptions& options,
                        const std::function<std::optional<std::string>()>& read_password, std::ostream& out,
                        std::ostream& err);

}  // namespace callvane
