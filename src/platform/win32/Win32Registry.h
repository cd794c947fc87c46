#pragma once

#include "platform/Registry.h"

namespace callvane {

// HKEY_LOCAL_MACHINE through RegOpenKeyExA, RegQueryValueExA and RegSetValueExA. Keys are
// opened with full access (0x3F) in the 64-bit view, so that a path under "Wow6432Node"
// names the 32-bit view's key as written. Keys are never created.
class Win32Registry : public Registry {
 public:
  std::optional<std::string> readString(const std::string& key, const std::string& name) override;
  std::optional<std::uint32_t> readDword(const std::string& key, const std::string& name) override;
  bool writeDword(const std::string& key, const std::string& name, std::uint32_t value) override;
};

}  // namespace callvane
