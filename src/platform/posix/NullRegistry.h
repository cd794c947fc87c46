#pragma once

#include "platform/Registry.h"

namespace callvane {

// Linux has no registry: reads give nothing and writes do nothing.
class NullRegistry : public Registry {
 public:
  std::optional<std::string> readString(const std::string& key, const std::string& name) override;
  std::optional<std::uint32_t> readDword(const std::string& key, const std::string& name) override;
  bool writeDword(const std::string& key, const std::string& name, std::uint32_t value) override;
};

}  // namespace callvane
