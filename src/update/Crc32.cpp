#include "update/Crc32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define CALLVANE_CRC32_CLMUL 1
#include <immintrin.h>
// MinGW's GCC does not align the stack for 512-bit values it spills, so Windows keeps the
// 128-bit folding.
#if !defined(_WIN32)
#define CALLVANE_CRC32_WIDE 1
#endif
#endif

namespace callvane {
namespace {

// Slicing by 8: eight tables let the loop fold eight bytes per step.
struct Crc32Tables {
  std::array<std::array<std::uint32_t, 256>, 8> t{};

  Crc32Tables() {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      t[0][i] = c;
    }
    for (std::uint32_t i = 0; i < 256; ++i) {
      for (int s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    }
  }
};

const Crc32Tables& Tables() {
  static const Crc32Tables tables;
  return tables;
}

// `crc` is the register, already inverted.
std::uint32_t TableCrc(const std::uint8_t* p, std::size_t n, std::uint32_t crc) {
  const auto& t = Tables().t;
  while (n >= 8) {
    std::uint32_t lo = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                       (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    const std::uint32_t hi = static_cast<std::uint32_t>(p[4]) | (static_cast<std::uint32_t>(p[5]) << 8) |
                             (static_cast<std::uint32_t>(p[6]) << 16) |
                             (static_cast<std::uint32_t>(p[7]) << 24);
    lo ^= crc;
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
          t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    p += 8;
    n -= 8;
  }
  while (n-- != 0) crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
  return crc;
}

#ifdef CALLVANE_CRC32_CLMUL

// Folding with carry-less multiplication: 128-bit lanes are each multiplied forward by x^N
// (N bits further on) and added to the data N bits on, then folded into one lane, then reduced
// to 32 bits (Barrett). The constants are powers of x modulo the bit-reflected polynomial, as
// (x^(N-32), x^(N+32)) for a fold over N bits.
#define CALLVANE_CLMUL __attribute__((target("pclmul,sse2")))

CALLVANE_CLMUL inline __m128i Load(const std::uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
// x times the two powers in k (one per 64-bit half), plus `next`.
CALLVANE_CLMUL inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)),
                       next);
}

CALLVANE_CLMUL inline __m128i FoldBy128() {
  return _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
}

// One lane plus the 16-byte blocks left, reduced to the register (not yet inverted back).
CALLVANE_CLMUL std::uint32_t Reduce(__m128i x1, const std::uint8_t* p, std::size_t n) {
  const __m128i fold1 = FoldBy128();
  const __m128i fold64 = _mm_set_epi64x(0, 0x0163cd6124);              // x^64
  const __m128i barrett = _mm_set_epi64x(0x01f7011641, 0x01db710641);  // floor(x^64 / P), P
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  for (; n >= 16; p += 16, n -= 16) x1 = Fold(x1, fold1, Load(p));

  // 128 bits to 64, then Barrett reduction to 32.
  __m128i x2 = _mm_clmulepi64_si128(x1, fold1, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), fold64, 0x00), x2);
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10);
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, low32), barrett, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x1, 4)));
}

// `crc` is the register, already inverted; `n` is at least 64 and a multiple of 16.
// Four lanes, 64 bytes a step.
CALLVANE_CLMUL std::uint32_t ClmulCrc(const std::uint8_t* p, std::size_t n, std::uint32_t crc) {
  const __m128i fold4 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i fold1 = FoldBy128();
  __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = Load(p + 16);
  __m128i x3 = Load(p + 32);
  __m128i x4 = Load(p + 48);
  for (p += 64, n -= 64; n >= 64; p += 64, n -= 64) {
    x1 = Fold(x1, fold4, Load(p));
    x2 = Fold(x2, fold4, Load(p + 16));
    x3 = Fold(x3, fold4, Load(p + 32));
    x4 = Fold(x4, fold4, Load(p + 48));
  }
  x1 = Fold(x1, fold1, x2);
  x1 = Fold(x1, fold1, x3);
  x1 = Fold(x1, fold1, x4);
  return Reduce(x1, p, n);
}

bool HasClmul() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") != 0;
  }();
  return has;
}

#ifdef CALLVANE_CRC32_WIDE
// The same with 512-bit registers: four of them, 256 bytes a step, each 128-bit lane folded
// as above; then one register, 64 bytes a step; then its four lanes into one.
#define CALLVANE_WIDE_CLMUL __attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul,sse4.1")))

CALLVANE_WIDE_CLMUL inline __m512i Load64(const std::uint8_t* at) {
  return _mm512_loadu_si512(at);
}
// The same two powers in every lane.
CALLVANE_WIDE_CLMUL inline __m512i Powers(long long low, long long high) {
  return _mm512_setr_epi64(low, high, low, high, low, high, low, high);
}
// One 128-bit lane (the masked form, as GCC warns about the plain one).
CALLVANE_WIDE_CLMUL inline __m128i Lane(__m512i x, int i) {
  switch (i) {
    case 0:
      return _mm512_mask_extracti32x4_epi32(_mm_setzero_si128(), 0xF, x, 0);
    case 1:
      return _mm512_mask_extracti32x4_epi32(_mm_setzero_si128(), 0xF, x, 1);
    case 2:
      return _mm512_mask_extracti32x4_epi32(_mm_setzero_si128(), 0xF, x, 2);
    default:
      return _mm512_mask_extracti32x4_epi32(_mm_setzero_si128(), 0xF, x, 3);
  }
}
CALLVANE_WIDE_CLMUL inline __m512i Fold(__m512i x, __m512i k, __m512i next) {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00), _mm512_clmulepi64_epi128(x, k, 0x11),
                                   next, 0x96);
}

// `crc` is the register, already inverted; `n` is at least 256 and a multiple of 16.
CALLVANE_WIDE_CLMUL std::uint32_t WideCrc(const std::uint8_t* p, std::size_t n, std::uint32_t crc) {
  const __m512i fold16 = Powers(0x011542778a, 0x01322d1430);
  const __m512i fold4 = Powers(0x0154442bd4, 0x01c6e41596);
  __m512i x1 = _mm512_xor_si512(Load64(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
  __m512i x2 = Load64(p + 64);
  __m512i x3 = Load64(p + 128);
  __m512i x4 = Load64(p + 192);
  for (p += 256, n -= 256; n >= 256; p += 256, n -= 256) {
    x1 = Fold(x1, fold16, Load64(p));
    x2 = Fold(x2, fold16, Load64(p + 64));
    x3 = Fold(x3, fold16, Load64(p + 128));
    x4 = Fold(x4, fold16, Load64(p + 192));
  }
  x1 = Fold(x1, fold4, x2);
  x1 = Fold(x1, fold4, x3);
  x1 = Fold(x1, fold4, x4);
  for (; n >= 64; p += 64, n -= 64) x1 = Fold(x1, fold4, Load64(p));

  // Lanes 0-2 moved forward by 384, 256 and 128 bits onto lane 3.
  const __m512i k = _mm512_setr_epi64(0x003db1ecdc, 0x0174359406, 0x00f1da05aa, 0x015a546366, 0x01751997d0,
                                      0x00ccaa009e, 0, 0);
  const __m512i moved =
      _mm512_xor_si512(_mm512_clmulepi64_epi128(x1, k, 0x00), _mm512_clmulepi64_epi128(x1, k, 0x11));
  __m128i lane = _mm_xor_si128(Lane(moved, 0), Lane(moved, 1));
  lane = _mm_xor_si128(lane, Lane(moved, 2));
  lane = _mm_xor_si128(lane, Lane(x1, 3));
  return Reduce(lane, p, n);
}

bool HasWideClmul() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512vl") != 0 &&
           __builtin_cpu_supports("vpclmulqdq") != 0 && __builtin_cpu_supports("pclmul") != 0;
  }();
  return has;
}
#endif

#endif

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> data, std::uint32_t crc) {
  const std::uint8_t* p = data.data();
  std::size_t n = data.size();
  crc = ~crc;
#ifdef CALLVANE_CRC32_CLMUL
  if (n >= 64 && HasClmul()) {
    const std::size_t folded = n & ~std::size_t{15};
#ifdef CALLVANE_CRC32_WIDE
    crc = folded >= 256 && HasWideClmul() ? WideCrc(p, folded, crc) : ClmulCrc(p, folded, crc);
#else
    crc = ClmulCrc(p, folded, crc);
#endif
    p += folded;
    n -= folded;
  }
#endif
  return ~TableCrc(p, n, crc);
}

}  // namespace callvane
