/*
 * Sorts the arguments into options and operands in one pass from left to right, checking long
 * options against the specs the caller passes. The first bad argument ends the pass with error set
 * and no result, so a caller never gets a half-filled line. A flag is stored with an empty string,
 * so its presence in the map is what counts.
 */
#include "app/CommandLine.h"

#include <algorithm>

namespace callvane {

std::optional<CommandLine> CommandLine::Parse(const std::vector<std::string>& args,
                                              const std::vector<OptionSpec>& specs, std::string& error) {
  CommandLine line;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is shorter than two characters and so counts as an operand.
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      line.operands_.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    // Accepted without a look at specs, unlike "--help", which specs must list.
    if (arg == "-h") {
      line.values_["help"] = "";
      continue;
    }
    if (arg[1] != '-') {
      error = "unknown option '" + arg + "'";
      return std::nullopt;
    }
    // For "--type=XML" eq is 6, so the name is the 4 characters from position 2: "type".
    const std::size_t eq = arg.find('=');
    const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    const auto spec =
        std::find_if(specs.begin(), specs.end(), [&](const OptionSpec& s) { return s.name == name; });
    if (spec == specs.end()) {
      error = "unknown option '--" + name + "'";
      return std::nullopt;
    }
    if (!spec->takes_value) {
      if (eq != std::string::npos) {
        error = "--" + name + " takes no value";
        return std::nullopt;
      }
      line.values_[name] = "";
      continue;
    }
    std::string value;
    if (eq != std::string::npos) {
      value = arg.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      // The next argument is taken whatever it looks like: "--user --type" gives user the value
      // "--type".
      value = args[++i];
    } else {
      error = "--" + name + " needs a value";
      return std::nullopt;
    }
    if (value.empty()) {
      error = "--" + name + " needs a value";
      return std::nullopt;
    }
    line.values_[name] = value;
  }
  return line;
}

std::optional<std::string> CommandLine::value(const std::string& name) const {
  const auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

}  // namespace callvane
