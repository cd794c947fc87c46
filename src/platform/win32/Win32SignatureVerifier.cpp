/*
 * Checks Ed25519 signatures and computes BLAKE2b digests with libsodium. The constructor starts
 * the library and keeps the outcome, and both methods refuse to work if that failed.
 */
#include "platform/win32/Win32SignatureVerifier.h"

#include <sodium/core.h>
#include <sodium/crypto_generichash_blake2b.h>
#include <sodium/crypto_sign_ed25519.h>

namespace callvane {

namespace {

const unsigned char* Bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

// sodium_init gives 0 the first time, 1 when already started and -1 on failure, so a second
// verifier is ready too.
Win32SignatureVerifier::Win32SignatureVerifier() : ready_(sodium_init() >= 0) {}

bool Win32SignatureVerifier::verifyEd25519(std::string_view message, std::string_view signature,
                                           std::string_view public_key) const {
  // The library takes bare pointers for these two and reads 64 and 32 bytes, whatever the strings
  // hold.
  if (!ready_ || signature.size() != crypto_sign_ed25519_BYTES ||
      public_key.size() != crypto_sign_ed25519_PUBLICKEYBYTES)
    return false;
  return crypto_sign_ed25519_verify_detached(Bytes(signature), Bytes(message), message.size(),
                                             Bytes(public_key)) == 0;
}

std::string Win32SignatureVerifier::blake2b512(std::string_view data) const {
  // An empty result means failure; a digest is 64 raw bytes, not hex text.
  if (!ready_) return {};
  std::string digest(crypto_generichash_blake2b_BYTES_MAX, '\0');
  if (crypto_generichash_blake2b(reinterpret_cast<unsigned char*>(digest.data()), digest.size(), Bytes(data),
                                 data.size(), nullptr, 0) != 0)
    return {};
  return digest;
}

}  // namespace callvane
