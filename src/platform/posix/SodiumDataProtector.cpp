/*
 * Seals and opens byte strings under one secret key stored in a file in the user's config folder.
 * Both directions first call Key(), which reads the file, or makes it if that fails, and keeps the
 * outcome in the object. Sealing puts a fresh nonce in front of the box and opening takes it from
 * there, so a blob needs nothing but the same key file.
 */
#include "platform/posix/SodiumDataProtector.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/posix/WriteAll.h"

namespace callvane {
namespace {

constexpr const char* kKeyFileName = "secret.key";
constexpr std::size_t kKeySize = crypto_secretbox_KEYBYTES;

std::optional<std::string> ReadKeyFile(const std::filesystem::path& path) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  // Room for one byte more than a key, so that a 33-byte file gives got = 33 and is refused
  // instead of being cut to 32.
  std::string key(kKeySize + 1, '\0');
  std::size_t got = 0;
  while (got < key.size()) {
    const ssize_t n = ::read(fd, key.data() + got, key.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got != kKeySize) return std::nullopt;  // short, long or torn: not a key
  key.resize(kKeySize);
  return key;
}

// A new key written to a private temporary file and linked into place, so that a reader
// never sees half a key and two programs starting at once end with the same one.
std::optional<std::string> CreateKeyFile(const std::filesystem::path& path) {
  std::string key(kKeySize, '\0');
  crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(key.data()));
  std::string temp = path.string() + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());  // created 0600
  if (fd < 0) return std::nullopt;
  // The bytes are flushed to disk before the file gets its final name.
  const bool written = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && WriteAll(fd, key) && ::fsync(fd) == 0;
  ::close(fd);
  // link() fails with EEXIST when the name is taken, where rename() would replace a key that blobs
  // may already depend on.
  const bool linked = written && ::link(temp.c_str(), path.c_str()) == 0;
  ::unlink(temp.c_str());
  sodium_memzero(key.data(), key.size());
  if (!linked && !(written && errno == EEXIST)) return std::nullopt;
  // Read back rather than returned from memory: if another program linked its key first, this one
  // must use that key and drop its own.
  return ReadKeyFile(path);
}

}  // namespace

SodiumDataProtector::SodiumDataProtector(std::filesystem::path folder) : folder_(std::move(folder)) {
  if (folder_.empty()) folder_ = DefaultFolder();
}

std::filesystem::path SodiumDataProtector::DefaultFolder() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
    return std::filesystem::path(xdg) / "callvane";
  if (const char* home = std::getenv("HOME"); home && home[0] != '\0')
    return std::filesystem::path(home) / ".config" / "callvane";
  return {};
}

std::filesystem::path SodiumDataProtector::keyPath() const {
  return folder_ / kKeyFileName;
}

const std::optional<std::string>& SodiumDataProtector::Key() {
  if (key_loaded_) return key_;
  // Set before the attempt, so a failure is remembered too and later calls return nothing without
  // trying again.
  key_loaded_ = true;
  // sodium_init() returns 1 when the library is already set up, so only a negative result is a
  // failure.
  if (sodium_init() < 0 || folder_.empty()) return key_;
  key_ = ReadKeyFile(keyPath());
  if (key_) return key_;
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  ::chmod(folder_.c_str(), S_IRWXU);
  key_ = CreateKeyFile(keyPath());
  return key_;
}

std::optional<std::string> SodiumDataProtector::protect(const std::string& plain) {
  const auto& key = Key();
  if (!key) return std::nullopt;
  // Nonce 24, tag 16, then the text: 10 bytes of plain text make a 50-byte blob.
  std::string blob(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(blob.data());
  // A nonce must not repeat under the same key; 24 random bytes make a repeat negligible.
  randombytes_buf(out, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), out,
                        reinterpret_cast<const unsigned char*>(key->data()));
  return blob;
}

std::optional<std::string> SodiumDataProtector::unprotect(const std::string& blob) {
  constexpr std::size_t kOverhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
  // Also keeps the subtraction below from wrapping; a blob of exactly 40 bytes can open to an
  // empty text.
  if (blob.size() < kOverhead) return std::nullopt;
  const auto& key = Key();
  if (!key) return std::nullopt;
  const auto* in = reinterpret_cast<const unsigned char*>(blob.data());
  std::string plain(blob.size() - kOverhead, '\0');
  // Fails when the tag does not match, as with another key or a changed blob.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                 in + crypto_secretbox_NONCEBYTES, blob.size() - crypto_secretbox_NONCEBYTES,
                                 in, reinterpret_cast<const unsigned char*>(key->data())) != 0)
    return std::nullopt;
  return plain;
}

}  // namespace callvane
