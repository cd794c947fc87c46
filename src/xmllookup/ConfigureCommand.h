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

// What is wrong with the options ("" when nothing): the type must be XML or HTTP, the user
// name must be given and hold no control character.
std::string CheckConfigureOptions(const ConfigureOptions& options);

// The options from "--type VALUE" and "--user VALUE" pairs in args (other arguments are
// skipped), checked as above; nothing, with error set, when they are wrong. For a program
// that does not parse its command line with CommandLine.
std::optional<ConfigureOptions> ParseConfigureOptions(const std::vector<std::string>& args,
                                                      std::string& error);

// Stores "LookupType" and, as the panel's OK would, the user name and the password in its
// protected form (an unchanged value is not written again). The error text, or "" on success.
// Nothing is written when the password cannot be protected; write_failed (when given) is set
// when the settings file could not be written.
std::string ConfigureCredentials(Settings& settings, DataProtector& protector,
                                 const ConfigureOptions& options, const std::string& password,
                                 bool* write_failed = nullptr);

// The whole command: reads the password with read_password (no echo on a terminal), stores,
// reports on out/err. The process's exit status: 0 stored; kExitDataError for a missing or
// empty password; kExitCantCreate when the settings file could not be written; 1 when the
// password could not be protected.
int RunConfigureCommand(Settings& settings, DataProtector& protector, const ConfigureOptions& options,
                        const std::function<std::optional<std::string>()>& read_password, std::ostream& out,
                        std::ostream& err);

}  // namespace callvane
