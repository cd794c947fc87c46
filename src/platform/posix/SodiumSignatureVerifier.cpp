/*
 * Checks Ed25519 signatures and computes 64-byte BLAKE2b digests with libsodium. The constructor
 * records in ready_ whether the library started, and both methods look at it first: without it a
 * signature counts as invalid and a digest comes back empty.
 */
#include "platform/posix/SodiumSignatureVerifier.h"

#include <sodium.h>

namespace callvane {

namespace {

const unsigned char* Bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

SodiumSignatureVerifier::SodiumSignatureVerifier() : ready_(sodium_init() >= 0) {}

bool SodiumSignatureVerifier::verifyEd25519(std::string_view message, std::string_view signature,
                                            std::string_view public_key) const {
  // libsodium takes bare pointers for these two and reads fixed lengths, 64 and 32 bytes, so the
  // sizes must be checked here.
  if (!ready_ || signature.size() != crypto_sign_BYTES || public_key.size() != crypto_sign_PUBLICKEYBYTES)
    return false;
  return crypto_sign_verify_detached(Bytes(signature), Bytes(message), message.size(), Bytes(public_key)) ==
         0;
}

std::string SodiumSignatureVerifier::blake2b512(std::string_view data) const {
  if (!ready_) return {};
  std::string digest(crypto_generichash_BYTES_MAX, '\0');
  // The null key of length 0 selects the unkeyed hash.
  if (crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), digest.size(), Bytes(data),
                         data.size(), nullptr, 0) != 0)
    return {};
  return digest;
}

}  // namespace callvane
