#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace callvane {

// Values under HKEY_LOCAL_MACHINE. Paths use "\" as the platform writes them.
class Registry {
 public:
  virtual ~Registry() = default;
  virtual std::optional<std::string> readString(const std::string& key, const std::string& name) = 0;
  virtual std::optional<std::uint32_t> readDword(const std::string& key, const std::string& name) = 0;
  // False when the key cannot be opened for writing or the value cannot be set.
  virtual bool writeDword(const std::string& key, const std::string& name, std::uint32_t value) = 0;
};

}  // namespace callvane
