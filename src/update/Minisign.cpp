/*
 * Reads a minisign public key and uses it to check a signature file against a file's content. Both
 * texts are split into lines, and their Base64 parts must decode to an exact length before any
 * cryptographic call is made. The first signature covers the content; the second covers the first
 * one plus the trusted comment. Good is returned only when both hold.
 */
#include "update/Minisign.h"

#include <vector>

#include "app/StoredSecret.h"
#include "platform/SignatureVerifier.h"

namespace callvane {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
// The blank at the end belongs to the prefix: the signed comment text starts right after it.
constexpr std::string_view kTrusted = "trusted comment: ";

// The views point into text, which must outlive them. A final newline adds no empty line: "a\nb\n"
// gives two lines, and so does "a\nb".
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<MinisignPublicKey> ParseMinisignPublicKey(std::string_view text) {
  std::string_view key_line;
  for (std::string_view line : Lines(text)) {
    line = Trimmed(line);
    if (line.empty() || line.substr(0, kUntrusted.size()) == kUntrusted) continue;
    if (!key_line.empty()) return std::nullopt;  // one key only
    key_line = line;
  }
  const std::optional<std::string> raw = Base64Decode(key_line);
  // 42 bytes: the algorithm mark, the key id from byte 2 and the key from byte 10.
  if (!raw || raw->size() != 2 + 8 + 32 || raw->compare(0, 2, "Ed") != 0) return std::nullopt;
  return MinisignPublicKey{raw->substr(2, 8), raw->substr(10, 32)};
}

SignatureResult VerifyMinisign(const SignatureVerifier& verifier, const MinisignPublicKey& key,
                               std::string_view content, std::string_view signature_file) {
  const std::vector<std::string_view> lines = Lines(signature_file);
  if (lines.size() < 4 || lines[0].substr(0, kUntrusted.size()) != kUntrusted ||
      lines[2].substr(0, kTrusted.size()) != kTrusted)
    return SignatureResult::Malformed;
  // Blank lines may follow the four; anything else there would be text that neither signature
  // covers.
  for (std::size_t i = 4; i < lines.size(); ++i)
    if (!Trimmed(lines[i]).empty()) return SignatureResult::Malformed;
  const std::optional<std::string> sig = Base64Decode(Trimmed(lines[1]));
  const std::optional<std::string> global = Base64Decode(Trimmed(lines[3]));
  if (!sig || sig->size() != 2 + 8 + 64 || !global || global->size() != 64) return SignatureResult::Malformed;
  const std::string algorithm = sig->substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return SignatureResult::Malformed;
  // Compared before any signature check, so that a different key is reported as OtherKey and not
  // as Bad.
  if (sig->compare(2, 8, key.key_id) != 0) return SignatureResult::OtherKey;

  const std::string signature = sig->substr(10, 64);
  if (algorithm == "ED") {
    // The prehashed kind signs the 64 digest bytes, not the content itself.
    const std::string digest = verifier.blake2b512(content);
    if (digest.size() != 64 || !verifier.verifyEd25519(digest, signature, key.public_key))
      return SignatureResult::Bad;
  } else if (!verifier.verifyEd25519(content, signature, key.public_key)) {
    return SignatureResult::Bad;
  }
  // The comment is taken untrimmed, since blanks at its end are part of the signed bytes; only the
  // line ending was dropped.
  const std::string trusted = signature + std::string(lines[2].substr(kTrusted.size()));
  if (!verifier.verifyEd25519(trusted, *global, key.public_key)) return SignatureResult::Bad;
  return SignatureResult::Good;
}

const char* SignatureResultText(SignatureResult result) {
  switch (result) {
    case SignatureResult::Good:
      return "the signature is good";
    case SignatureResult::Malformed:
      return "the signature is missing or unreadable";
    case SignatureResult::OtherKey:
      return "the signature was made with another key";
    case SignatureResult::Bad:
      return "the signature does not match the file";
  }
  // Reached only for a value outside the enumerators.
  return "the signature could not be checked";
}

}  // namespace callvane
