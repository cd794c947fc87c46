#pragma once

// Match copies of the inflate decoder (internal to it).

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace callvane::inflate {

// How far past the end of a match CopyMatchFast may write.
constexpr std::size_t kCopyOvershoot = 40;

inline std::uint64_t Load8(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void Store8(std::uint8_t* p, std::uint64_t v) {
  std::memcpy(p, &v, 8);
}
inline void Copy16(std::uint8_t* dst, const std::uint8_t* src) {
  std::memcpy(dst, src, 16);
}

// Copies a match of `length` (at least 3) from `dist` back, in whole words: the caller
// guarantees kCopyOvershoot writable bytes past the match. Every word read lies wholly in
// bytes already final: for distances below 8 the first bytes are built up `dist` at a time
// until a multiple of `dist` of at least 8 is there, and the rest is copied from that far back.
inline void CopyMatchFast(std::uint8_t* out, std::size_t dist, std::size_t length) {
  std::uint8_t* dst = out;
  const std::uint8_t* src = out - dist;
  std::uint8_t* const end = out + length;
  if (dist >= 8) {
    // Five words cover most matches; longer ones go on 16 bytes at a time where the distance allows.
    Store8(dst, Load8(src));
    Store8(dst + 8, Load8(src + 8));
    Store8(dst + 16, Load8(src + 16));
    Store8(dst + 24, Load8(src + 24));
    Store8(dst + 32, Load8(src + 32));
    if (length <= 40) return;
    dst += 40;
    src += 40;
    if (dist >= 16) {
      do {
        Copy16(dst, src);
        dst += 16;
        src += 16;
      } while (dst < end);
    } else {
      do {
        Store8(dst, Load8(src));
        Store8(dst + 8, Load8(src + 8));
        dst += 16;
        src += 16;
      } while (dst < end);
    }
  } else if (dist == 1) {
    const std::uint64_t v = std::uint64_t{*src} * 0x0101010101010101u;
    do {
      Store8(dst, v);
      Store8(dst + 8, v);
      Store8(dst + 16, v);
      Store8(dst + 24, v);
      dst += 32;
    } while (dst < end);
  } else {
    // dist 2..7: period = the smallest multiple of dist of at least 8.
    static constexpr std::uint8_t kPeriod[8] = {0, 0, 8, 9, 8, 10, 12, 14};
    const std::size_t period = kPeriod[dist];
    for (std::size_t at = 0; at < period; at += dist) Store8(dst + at, Load8(src + at));
    if (length <= period) return;
    dst += period;
    do {
      Store8(dst, Load8(dst - period));
      Store8(dst + 8, Load8(dst + 8 - period));
      dst += 16;
    } while (dst < end);
  }
}

// The same, writing nothing past the match.
inline void CopyMatchExact(std::uint8_t* out, std::size_t dist, std::size_t length) {
  const std::uint8_t* src = out - dist;
  if (dist >= length) {
    std::memcpy(out, src, length);
  } else if (dist == 1) {
    std::memset(out, *src, length);
  } else {
    for (std::size_t i = 0; i < length; ++i) out[i] = src[i];
  }
}

}  // namespace callvane::inflate
