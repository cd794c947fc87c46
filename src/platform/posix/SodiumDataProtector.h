#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/DataProtector.h"

namespace callvane {

// DataProtector with libsodium's secretbox (XSalsa20-Poly1305) under a per-user key kept in
// a file only the user can read: $XDG_CONFIG_HOME/callvane/secret.key, else
// ~/.config/callvane/secret.key. The key file is made on first use (folder 0700, file 0600).
// A blob is the random nonce followed by the sealed text.
class SodiumDataProtector : public DataProtector {
 public:
  // folder holds the key file; empty means the user's config folder as above.
  explicit SodiumDataProtector(std::filesystem::path folder = {});

  std::optional<std::string> protect(const std::string& plain) override;
  std::optional<std::string> unprotect(const std::string& blob) override;

  std::filesystem::path keyPath() const;
  static std::filesystem::path DefaultFolder();

 private:
  // The key, read or made once per object; nothing when neither works.
  const std::optional<std::string>& Key();

  std::filesystem::path folder_;
  bool key_loaded_ = false;
  std::optional<std::string> key_;
};

}  // namespace callvane
