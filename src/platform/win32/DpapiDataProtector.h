#pragma once

#include "platform/DataProtector.h"

namespace callvane {

// The user's own data protection (CryptProtectData): only the same Windows user can open a
// blob, and it never asks anything on screen.
class DpapiDataProtector : public DataProtector {
 public:
  std::optional<std::string> protect(const std::string& plain) override;
  std::optional<std::string> unprotect(const std::string& blob) override;
};

}  // namespace callvane
