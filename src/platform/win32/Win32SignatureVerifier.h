#pragma once

#include "platform/SignatureVerifier.h"

namespace callvane {

// The signature checks done by libsodium, compiled for Windows from Debian's libsodium sources
// (the same code the Linux build links as a library).
class Win32SignatureVerifier : public SignatureVerifier {
 public:
  Win32SignatureVerifier();
  bool verifyEd25519(std::string_view message, std::string_view signature,
                     std::string_view public_key) const override;
  std::string blake2b512(std::string_view data) const override;

 private:
  bool ready_ = false;
};

}  // namespace callvane
