#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace callvane {

class SignatureVerifier;

// A publisher's Ed25519 key in minisign's public-key form.
struct MinisignPublicKey {
  std::string key_id;      // 8 bytes
  std::string public_key;  // 32 bytes
};

// The key from its Base64 line, or from the whole public-key file (comment line, then the key).
// Nothing when the text is no such key.
std::optional<MinisignPublicKey> ParseMinisignPublicKey(std::string_view text);

enum class SignatureResult {
  Good,
  Malformed,  // not a signature file of a known kind
  OtherKey,   // made with a key other than the publisher's
  Bad,        // the file or the trusted comment was changed, or the signature was forged
};

// Checks a detached signature file (untrusted comment, signature, trusted comment, global
// signature) against the file's content: the plain ("Ed") or the prehashed ("ED", BLAKE2b-512)
// kind, and the global signature over the signature and the trusted comment.
SignatureResult VerifyMinisign(const SignatureVerifier& verifier, const MinisignPublicKey& key,
                               std::string_view content, std::string_view signature_file);

// Words for the user.
const char* SignatureResultText(SignatureResult result);

}  // namespace callvane
