/*
 * Loads a downloaded file whole into memory and checks the detached signature over those bytes.
 * The key is parsed first, so an unusable key ends the run before the file is read. Each failing
 * step leaves through Refused, which deletes the file and returns the text for the user.
 */
#include "update/VerifiedFile.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "update/Minisign.h"

namespace callvane {

namespace {

VerifyOutcome Refused(const std::filesystem::path& file, std::string message) {
  // With an error_code a failed delete does not throw; the outcome is a refusal either way.
  std::error_code ec;
  std::filesystem::remove(file, ec);
  return VerifyOutcome{false, std::move(message)};
}

}  // namespace

VerifyOutcome VerifyDownloadedFile(const SignatureVerifier& verifier, std::string_view publisher_key,
                                   const std::filesystem::path& file, std::string_view signature_file) {
  const auto key = ParseMinisignPublicKey(publisher_key);
  if (!key)
    return Refused(
        file,
        "No update can be installed: the publisher's key (UpdatePublisherKey) is missing or malformed.");
  std::string content;
  bool readable = false;
  {
    // Closed before anything is deleted: Windows deletes no file that is still open.
    std::ifstream in(file, std::ios::binary);
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A file that did not open has failbit set, so neither test holds; an empty one counts as
    // readable and goes on to the signature check.
    readable = in.good() || in.eof();
  }
  if (!readable)
    return Refused(file,
                   "The update could not be verified: " + file.filename().string() + " cannot be read.");
  const SignatureResult result = VerifyMinisign(verifier, *key, content, signature_file);
  if (result != SignatureResult::Good)
    return Refused(file, "The update could not be verified: " + file.filename().string() + ": " +
                             SignatureResultText(result) + ". Nothing was installed.");
  return VerifyOutcome{true, {}};
}

}  // namespace callvane
