#pragma once

#include <string>
#include <string_view>

namespace callvane {

// Ed25519 detached signatures and the BLAKE2b-512 digest, for the signed update files.
// Keys, signatures and digests are raw bytes. Any thread.
class SignatureVerifier {
 public:
  virtual ~SignatureVerifier() = default;
  // True only when signature (64 bytes) is public_key's (32 bytes) signature of message.
  virtual bool verifyEd25519(std::string_view message, std::string_view signature,
                             std::string_view public_key) const = 0;
  // BLAKE2b with a 64-byte digest and no key; empty when the digest cannot be made.
  virtual std::string blake2b512(std::string_view data) const = 0;
};

}  // namespace callvane
