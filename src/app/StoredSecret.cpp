/*
 * Converts secrets between plain text and the form kept in the settings file, which is the
 * DataProtector's output written as Base64. Reading also accepts older values: a password that
 * does not open is taken as shifted text, a session key as plain text. The Base64 functions are
 * strict and report bad input as an empty optional, and the reading functions use that to tell the
 * forms apart.
 */
#include "app/StoredSecret.h"

#include <array>

#include "platform/CodePage.h"
#include "platform/DataProtector.h"

namespace callvane {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int, 256> MakeDecodeTable() {
  std::array<int, 256> table{};
  // Characters outside the alphabet stay at -1. That includes '=', so padding in the wrong place
  // is refused like any other stray character.
  for (int& v : table) v = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  return table;
}
constexpr std::array<int, 256> kDecode = MakeDecodeTable();

std::string Shift(std::string_view utf8, int amount) {
  std::string ansi = Utf8ToAnsi(utf8);
  // The sum wraps within one byte, so the opposite shift restores it: 250 + 10 becomes 4, and 4 -
  // 10 becomes 250 again.
  for (char& c : ansi) c = static_cast<char>(static_cast<unsigned char>(c) + amount);
  return AnsiToUtf8(ansi);
}

std::optional<std::string> Unprotect(DataProtector& protector, const std::string& stored) {
  // Empty text is valid Base64 for zero bytes, so it has to be turned away before decoding.
  if (stored.empty()) return std::nullopt;
  const auto blob = Base64Decode(stored);
  if (!blob) return std::nullopt;
  return protector.unprotect(*blob);
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One or two bytes left over are padded to a full group. A single "A" (65) gives the indexes 16
  // and 16, hence "QQ==".
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Padding is accepted just in the last two places of the final group. "QQ==" has two pads,
      // so one byte is written, 65.
      if (c == '=' && last && k >= 2) {
        ++pad;
        v[k] = 0;
        continue;
      }
      if (pad > 0) return std::nullopt;  // data after padding
      v[k] = kDecode[static_cast<unsigned char>(c)];
      if (v[k] < 0) return std::nullopt;
    }
    const unsigned bits = static_cast<unsigned>(v[0]) << 18 | static_cast<unsigned>(v[1]) << 12 |
                          static_cast<unsigned>(v[2]) << 6 | static_cast<unsigned>(v[3]);
    out += static_cast<char>(bits >> 16 & 0xFF);
    if (pad < 2) out += static_cast<char>(bits >> 8 & 0xFF);
    if (pad < 1) out += static_cast<char>(bits & 0xFF);
  }
  return out;
}

std::string ShiftToOlderForm(std::string_view plain) {
  return Shift(plain, kOlderFormShift);
}
std::string ShiftFromOlderForm(std::string_view stored) {
  return Shift(stored, -kOlderFormShift);
}

std::optional<std::string> ProtectSecret(DataProtector& protector, const std::string& plain) {
  const auto blob = protector.protect(plain);
  if (!blob) return std::nullopt;
  return Base64Encode(*blob);
}

std::string RevealStoredPassword(DataProtector& protector, const std::string& stored) {
  // The marker is not a secret; without this line it would fall through to the shift and come back
  // garbled.
  if (stored == "Not Set") return stored;
  // A shifted password that happens to be valid Base64 does not open, so it falls through.
  if (auto plain = Unprotect(protector, stored)) return *plain;
  return ShiftFromOlderForm(stored);
}

bool IsUnopenableProtectedForm(DataProtector& protector, const std::string& stored) {
  // The smallest protected blob: a 24-byte nonce and a 16-byte tag around the text.
  constexpr std::size_t kSmallestBlob = 40;
  const auto blob = Base64Decode(stored);
  // The size keeps short passwords that happen to be Base64 from being mistaken for protected
  // ones: eight letters decode to 6 bytes, while 40 bytes take 56 characters.
  return blob && blob->size() >= kSmallestBlob && !protector.unprotect(*blob);
}

std::string RevealStoredSessionKey(DataProtector& protector, const std::string& stored) {
  if (auto plain = Unprotect(protector, stored)) return *plain;
  return stored;
}

}  // namespace callvane
