#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace callvane {

class SignatureVerifier;

struct VerifyOutcome {
  bool verified = false;
  // For the user when not verified.
  std::string message;
};

// Checks a downloaded file against its detached signature with the publisher's key (the
// configuration value's text). A file that fails is deleted, so nothing unverified is ever
// started or unpacked. Without a usable key nothing can pass.
VerifyOutcome VerifyDownloadedFile(const SignatureVerifier& verifier, std::string_view publisher_key,
                                   const std::filesystem::path& file, std::string_view signature_file);

}  // namespace callvane
