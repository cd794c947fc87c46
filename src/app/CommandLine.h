#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace callvane {

// The command line of the programs (callvane, callvane-lookup), in the usual long-option form: "--name",
// "--name VALUE" or "--name=VALUE"; "-h" is "--help"; "--" ends the options. Anything else
// is an operand.
struct OptionSpec {
  std::string name;  // without the dashes
  bool takes_value = false;
};

class CommandLine {
 public:
  // The parsed line, or nothing with error set: an unknown option, a missing or empty value,
  // or a value given to an option that takes none.
  static std::optional<CommandLine> Parse(const std::vector<std::string>& args,
                                          const std::vector<OptionSpec>& specs, std::string& error);

  bool has(const std::string& name) const { return values_.count(name) != 0; }
  // The option's value (its last one when given twice).
  std::optional<std::string> value(const std::string& name) const;
  const std::vector<std::string>& operands() const { return operands_; }

 private:
  std::map<std::string, std::string> values_;
  std::vector<std::string> operands_;
};

}  // namespace callvane
