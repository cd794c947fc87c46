/*
 * Answers reads with nullopt and writes with false, whatever the key, so a caller sees an absent
 * value and a refused write.
 */
#include "platform/posix/NullRegistry.h"

namespace callvane {

std::optional<std::string> NullRegistry::readString(const std::string&, const std::string&) {
  return std::nullopt;
}

std::optional<std::uint32_t> NullRegistry::readDword(const std::string&, const std::string&) {
  return std::nullopt;
}

bool NullRegistry::writeDword(const std::string&, const std::string&, std::uint32_t) {
  return false;
}

}  // namespace callvane
