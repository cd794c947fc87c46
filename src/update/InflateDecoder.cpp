#include "update/InflateDecoder.h"

#include <array>
#include <bit>
#include <cstring>

#include "update/ZipErrors.h"

namespace callvane {
namespace {

// Format notes
// - Huffman codes arrive most significant bit first, everything else least significant bit
//   first; tables are therefore indexed by the code's bits in reverse order.
// - The decoder resolves a symbol in one look-up of kRootBits, or two when the code is
//   longer; the result is the same symbol the code-length-by-code-length search finds,
//   because a canonical code that passes the over-subscription test is prefix-free.
// - Deflate64 differs only in symbol 285 (3 + 16 extra bits) and distances 30/31, which
//   this decoder accepts in both modes, as the reader always did.

constexpr unsigned kMaxCodeBits = 15;
constexpr unsigned kMaxLitLenSymbols = 288;
constexpr unsigned kMaxDistSymbols = 32;
constexpr unsigned kCodeLenSymbols = 19;

constexpr unsigned kLitLenRootBits = 11;
constexpr unsigned kDistRootBits = 8;
constexpr unsigned kCodeLenRootBits = 7;  // code-length codes are at most 7 bits long

// Table entry: bits 0-4 bits to take, 5-7 kind, 8-12 extra bits (or subtable bits),
// 16-31 value (literal, base length or distance, code-length symbol, subtable start).
enum Kind : std::uint32_t { kLiteral = 0, kLength = 1, kEnd = 2, kSubtable = 3, kNoCode = 4, kBadSymbol = 5 };

constexpr std::uint32_t Entry(Kind kind, std::uint32_t extra, std::uint32_t value) {
  return (kind << 5) | (extra << 8) | (value << 16);
}
inline std::uint32_t KindOf(std::uint32_t e) {
  return (e >> 5) & 7;
}
inline std::uint32_t BitsOf(std::uint32_t e) {
  return e & 31;
}
inline std::uint32_t ExtraOf(std::uint32_t e) {
  return (e >> 8) & 31;
}
inline std::uint32_t ValueOf(std::uint32_t e) {
  return e >> 16;
}

constexpr std::uint32_t kNoCodeEntry = Entry(kNoCode, 0, 0);

constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 32> kDistBase = {
    1,   2,   3,   4,   5,    7,    9,    13,   17,   25,   33,   49,    65,    97,    129,   193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> kDistExtra = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr std::array<std::uint8_t, kCodeLenSymbols> kCodeLenOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                     11, 4,  12, 3, 13, 2, 14, 1, 15};

// What each symbol means, without its code length.
struct SymbolInfo {
  std::array<std::uint32_t, kMaxLitLenSymbols> litlen{};
  std::array<std::uint32_t, kMaxLitLenSymbols> litlen64{};
  std::array<std::uint32_t, kMaxDistSymbols> dist{};
  std::array<std::uint32_t, kCodeLenSymbols> codelen{};

  SymbolInfo() {
    for (unsigned s = 0; s < kMaxLitLenSymbols; ++s) {
      if (s < 256) {
        litlen[s] = Entry(kLiteral, 0, s);
      } else if (s == 256) {
        litlen[s] = Entry(kEnd, 0, 0);
      } else if (s <= 285) {
        litlen[s] = Entry(kLength, kLengthExtra[s - 257], kLengthBase[s - 257]);
      } else {
        litlen[s] = Entry(kBadSymbol, 0, 0);
      }
    }
    litlen64 = litlen;
    litlen64[285] = Entry(kLength, 16, 3);
    for (unsigned s = 0; s < kMaxDistSymbols; ++s) dist[s] = Entry(kLength, kDistExtra[s], kDistBase[s]);
    for (unsigned s = 0; s < kCodeLenSymbols; ++s) codelen[s] = Entry(kLiteral, 0, s);
  }
};

const SymbolInfo& Symbols() {
  static const SymbolInfo info;
  return info;
}

std::uint32_t Reverse(std::uint32_t code, unsigned bits) {
  std::uint32_t r = 0;
  for (unsigned i = 0; i < bits; ++i) {
    r = (r << 1) | (code & 1);
    code >>= 1;
  }
  return r;
}

// Builds a decoding table from the code lengths of symbols 0..n-1: a root table of
// 2^rootBits entries, followed by subtables for the codes longer than rootBits. Slots that
// no code reaches (an incomplete code) hold kNoCodeEntry. False when the lengths
// over-subscribe the code space.
bool BuildTable(const std::uint8_t* lengths, unsigned n, const std::uint32_t* info, unsigned rootBits,
                std::vector<std::uint32_t>& table) {
  std::array<unsigned, kMaxCodeBits + 1> count{};
  for (unsigned s = 0; s < n; ++s) ++count[lengths[s]];
  count[0] = 0;

  int left = 1;
  for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
    left = 2 * left - static_cast<int>(count[len]);
    if (left < 0) return false;
  }

  std::array<std::uint32_t, kMaxCodeBits + 1> nextCode{};
  std::uint32_t code = 0;
  for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
    code = (code + count[len - 1]) << 1;
    nextCode[len] = code;
  }

  const std::uint32_t rootSize = 1u << rootBits;
  const std::uint32_t rootMask = rootSize - 1;
  table.assign(rootSize, kNoCodeEntry);

  // The longest code under each root slot decides the size of that slot's subtable.
  std::array<std::uint8_t, 1u << kLitLenRootBits> subBits{};
  bool anyLong = false;
  {
    auto next = nextCode;
    for (unsigned s = 0; s < n; ++s) {
      const unsigned len = lengths[s];
      if (len <= rootBits) {
        if (len != 0) ++next[len];
        continue;
      }
      const std::uint32_t slot = Reverse(next[len]++, len) & rootMask;
      if (len - rootBits > subBits[slot]) subBits[slot] = static_cast<std::uint8_t>(len - rootBits);
      anyLong = true;
    }
  }
  if (anyLong) {
    std::uint32_t start = rootSize;
    for (std::uint32_t slot = 0; slot < rootSize; ++slot) {
      if (subBits[slot] == 0) continue;
      table[slot] = Entry(kSubtable, subBits[slot], start) | rootBits;
      start += 1u << subBits[slot];
    }
    table.resize(start, kNoCodeEntry);
  }

  for (unsigned s = 0; s < n; ++s) {
    const unsigned len = lengths[s];
    if (len == 0) continue;
    const std::uint32_t reversed = Reverse(nextCode[len]++, len);
    if (len <= rootBits) {
      const std::uint32_t e = info[s] | len;
      for (std::uint32_t i = reversed; i < rootSize; i += 1u << len) table[i] = e;
    } else {
      const std::uint32_t slot = reversed & rootMask;
      const std::uint32_t sub = table[slot];
      const std::uint32_t subSize = 1u << ExtraOf(sub);
      const std::uint32_t e = info[s] | (len - rootBits);
      for (std::uint32_t i = reversed >> rootBits; i < subSize; i += 1u << (len - rootBits)) {
        table[ValueOf(sub) + i] = e;
      }
    }
  }
  return true;
}

struct FixedTables {
  std::vector<std::uint32_t> litlen;
  std::vector<std::uint32_t> litlen64;
  std::vector<std::uint32_t> dist;

  FixedTables() {
    std::array<std::uint8_t, kMaxLitLenSymbols> lengths{};
    for (unsigned s = 0; s < kMaxLitLenSymbols; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    BuildTable(lengths.data(), kMaxLitLenSymbols, Symbols().litlen.data(), kLitLenRootBits, litlen);
    BuildTable(lengths.data(), kMaxLitLenSymbols, Symbols().litlen64.data(), kLitLenRootBits, litlen64);
    std::array<std::uint8_t, kMaxDistSymbols> distLengths;
    distLengths.fill(5);
    BuildTable(distLengths.data(), kMaxDistSymbols, Symbols().dist.data(), kDistRootBits, dist);
  }
};

const FixedTables& Fixed() {
  static const FixedTables tables;
  return tables;
}

inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// The bit reader and output cursor of one decode, kept in locals by the hot loop.
// `ip` may run past the end of the input: those bytes read as zero, as they always did.
struct Cursor {
  const std::uint8_t* in;
  std::uint64_t inSize;
  std::uint64_t ip = 0;  // next input byte to load
  std::uint64_t bb = 0;  // pending bits, first at bit 0; bits above bc are stream bits or zero
  unsigned bc = 0;       // number of pending bits
  std::uint8_t* outStart;
  std::uint8_t* out;
  std::uint8_t* outEnd;

  // At least 56 bits pending; zeros past the end of the input.
  void refillSlow() {
    while (bc < 56) {
      const std::uint64_t byte = ip < inSize ? in[ip] : 0;
      bb |= byte << bc;
      ++ip;
      bc += 8;
    }
  }
  // The same for when 8 input bytes are readable at ip: one load, no loop.
  void refillFast() {
    bb |= Load64(in + ip) << bc;
    ip += (63 - bc) >> 3;
    bc |= 56;
  }
  std::uint32_t take(unsigned n) {
    const auto v = static_cast<std::uint32_t>(bb & ((std::uint64_t{1} << n) - 1));
    bb >>= n;
    bc -= n;
    return v;
  }
  void drop(unsigned n) {
    bb >>= n;
    bc -= n;
  }
  // Bytes taken so far; a partly used byte counts as taken.
  std::uint64_t position() const { return ip - bc / 8; }
};

// The entry for the next code; a subtable hop takes the root bits on the way.
inline std::uint32_t Lookup(const std::uint32_t* table, unsigned rootBits, Cursor& c) {
  std::uint32_t e = table[c.bb & ((1u << rootBits) - 1)];
  if (KindOf(e) == kSubtable) [[unlikely]] {
    c.drop(rootBits);
    e = table[ValueOf(e) + (c.bb & ((1u << ExtraOf(e)) - 1))];
  }
  return e;
}

InflateResult Failure(InflateStatus status, const Cursor& c) {
  InflateResult r;
  r.status = status;
  r.written = static_cast<std::size_t>(c.out - c.outStart);
  switch (status) {
    case InflateStatus::kNoMatchingCode:
      r.text = zip_error::kNoMatchingCode;
      break;
    case InflateStatus::kBadLengthSymbol:
      r.text = zip_error::kBadLengthSymbol;
      break;
    case InflateStatus::kDistanceTooFar:
      r.text = zip_error::kDistanceTooFar;
      break;
    case InflateStatus::kWritePastOutput:
      r.text = zip_error::kWritePastOutput;
      break;
    default:
      break;
  }
  return r;
}

InflateResult Reported(std::string_view text, const Cursor& c) {
  InflateResult r;
  r.status = InflateStatus::kReported;
  r.written = static_cast<std::size_t>(c.out - c.outStart);
  r.text = text;
  return r;
}

// Copies a match of `length` bytes from `dist` back. The caller has checked both against
// the output; `slack` says at least 8 bytes past the match may be scribbled on.
inline void CopyMatch(std::uint8_t* out, std::uint32_t dist, std::uint32_t length, bool slack) {
  const std::uint8_t* src = out - dist;
  std::uint8_t* const end = out + length;
  if (slack && dist >= 8) {
    // Every 8-byte read lies at least 8 bytes back, so it only sees bytes already final.
    do {
      std::memcpy(out, src, 8);
      out += 8;
      src += 8;
    } while (out < end);
  } else if (dist == 1) {
    std::memset(out, *src, length);
  } else if (dist >= length) {
    std::memcpy(out, src, length);
  } else {
    while (out < end) *out++ = *src++;
  }
}

}  // namespace

InflateDecoder::InflateDecoder() {
  litlen_.reserve((1u << kLitLenRootBits) + 1024);
  dist_.reserve((1u << kDistRootBits) + 512);
  codelen_.reserve(1u << kCodeLenRootBits);
}

InflateDecoder::~InflateDecoder() = default;

InflateResult InflateDecoder::decode(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                                     bool deflate64, const Progress& progress) {
  Cursor c{input.data(), input.size(), 0, 0, 0, output.data(), output.data(), output.data() + output.size()};
  // The fast copy may write up to 7 bytes past a match; they are put back to zero at the end.
  std::uint8_t* scribbledTo = c.out;

  const auto finish = [&](InflateResult r) {
    std::uint8_t* written = c.outStart + r.written;
    if (scribbledTo > written) std::memset(written, 0, static_cast<std::size_t>(scribbledTo - written));
    return r;
  };

  for (;;) {
    c.refillSlow();
    const bool final = c.take(1) != 0;
    const unsigned type = c.take(2);

    const std::uint32_t* lit = nullptr;
    const std::uint32_t* dist = nullptr;

    if (type == 0) {
      // Stored: start at the next whole byte; the bit buffer is empty afterwards.
      c.drop(c.bc & 7);
      std::uint64_t pos = c.position();
      if (pos > c.inSize || c.inSize - pos < 4) return finish(Reported(zip_error::kInStreamDepleted, c));
      const std::uint32_t len = c.in[pos] | (c.in[pos + 1] << 8);
      const std::uint32_t nlen = c.in[pos + 2] | (c.in[pos + 3] << 8);
      pos += 4;
      c.ip = pos;
      c.bb = 0;
      c.bc = 0;
      if (nlen != (~len & 0xFFFF)) return finish(Reported(zip_error::kInvalidBlockSize, c));
      if (c.inSize - pos < len) return finish(Reported(zip_error::kInStreamDepleted, c));
      if (static_cast<std::size_t>(c.outEnd - c.out) < len)
        return finish(Reported(zip_error::kOutStreamOverflow, c));
      if (len != 0) std::memcpy(c.out, c.in + pos, len);
      c.out += len;
      c.ip += len;
    } else if (type == 3) {
      return finish(Reported(zip_error::kErrorInCompressedData, c));
    } else {
      if (type == 1) {
        lit = deflate64 ? Fixed().litlen64.data() : Fixed().litlen.data();
        dist = Fixed().dist.data();
      } else {
        // Dynamic: HLIT, HDIST, HCLEN, the code-length code, then all code lengths as one sequence.
        const unsigned nlit = c.take(5) + 257;
        const unsigned ndist = c.take(5) + 1;
        const unsigned nclen = c.take(4) + 4;
        std::array<std::uint8_t, kCodeLenSymbols> clens{};
        for (unsigned i = 0; i < nclen; ++i) {
          c.refillSlow();
          clens[kCodeLenOrder[i]] = static_cast<std::uint8_t>(c.take(3));
        }
        if (!BuildTable(clens.data(), kCodeLenSymbols, Symbols().codelen.data(), kCodeLenRootBits,
                        codelen_)) {
          return finish(Reported(zip_error::kDynamicOverSubscribed, c));
        }
        std::array<std::uint8_t, kMaxLitLenSymbols + kMaxDistSymbols> lengths{};
        const unsigned total = nlit + ndist;
        unsigned n = 0;
        while (n < total) {
          c.refillSlow();
          const std::uint32_t e = Lookup(codelen_.data(), kCodeLenRootBits, c);
          if (KindOf(e) != kLiteral) return finish(Failure(InflateStatus::kNoMatchingCode, c));
          c.drop(BitsOf(e));
          const std::uint32_t sym = ValueOf(e);
          if (sym < 16) {
            lengths[n++] = static_cast<std::uint8_t>(sym);
            continue;
          }
          std::uint8_t value = 0;
          unsigned repeat;
          if (sym == 16) {
            if (n == 0) return finish(Reported(zip_error::kNoLastLength, c));
            value = lengths[n - 1];
            repeat = 3 + c.take(2);
          } else if (sym == 17) {
            repeat = 3 + c.take(3);
          } else {
            repeat = 11 + c.take(7);
          }
          if (repeat > total - n) return finish(Reported(zip_error::kTooManyLengths, c));
          std::memset(lengths.data() + n, value, repeat);
          n += repeat;
        }
        const auto& lengthInfo = deflate64 ? Symbols().litlen64 : Symbols().litlen;
        if (!BuildTable(lengths.data(), nlit, lengthInfo.data(), kLitLenRootBits, litlen_) ||
            !BuildTable(lengths.data() + nlit, ndist, Symbols().dist.data(), kDistRootBits, dist_)) {
          return finish(Reported(zip_error::kDynamicOverSubscribed, c));
        }
        lit = litlen_.data();
        dist = dist_.data();
      }

      // Huffman-coded data. The fast path needs 16 readable input bytes (two refills) and
      // room for three literals; each match checks its own room.
      for (;;) {
        std::uint32_t e;
        if (c.inSize >= 16 && c.ip <= c.inSize - 16 && c.outEnd - c.out >= 16) [[likely]] {
          c.refillFast();
          e = Lookup(lit, kLitLenRootBits, c);
          c.drop(BitsOf(e));
          if (KindOf(e) == kLiteral) {
            // 56 bits cover three codes of at most 15 bits.
            *c.out++ = static_cast<std::uint8_t>(ValueOf(e));
            e = Lookup(lit, kLitLenRootBits, c);
            c.drop(BitsOf(e));
            if (KindOf(e) == kLiteral) {
              *c.out++ = static_cast<std::uint8_t>(ValueOf(e));
              e = Lookup(lit, kLitLenRootBits, c);
              c.drop(BitsOf(e));
              if (KindOf(e) == kLiteral) {
                *c.out++ = static_cast<std::uint8_t>(ValueOf(e));
                continue;
              }
            }
          }
          // 16 length bits + 15 distance code bits + 14 distance bits fit in a fresh 56.
          c.refillFast();
        } else {
          c.refillSlow();
          e = Lookup(lit, kLitLenRootBits, c);
          c.drop(BitsOf(e));
          if (KindOf(e) == kLiteral) {
            if (c.out == c.outEnd) return finish(Failure(InflateStatus::kWritePastOutput, c));
            *c.out++ = static_cast<std::uint8_t>(ValueOf(e));
            continue;
          }
          c.refillSlow();
        }

        const std::uint32_t kind = KindOf(e);
        if (kind == kEnd) break;
        if (kind == kNoCode) return finish(Failure(InflateStatus::kNoMatchingCode, c));
        if (kind == kBadSymbol) return finish(Failure(InflateStatus::kBadLengthSymbol, c));
        const std::uint32_t length = ValueOf(e) + c.take(ExtraOf(e));

        const std::uint32_t d = Lookup(dist, kDistRootBits, c);
        if (KindOf(d) == kNoCode) return finish(Failure(InflateStatus::kNoMatchingCode, c));
        c.drop(BitsOf(d));
        const std::uint32_t distance = ValueOf(d) + c.take(ExtraOf(d));

        const auto room = static_cast<std::size_t>(c.outEnd - c.out);
        if (distance > static_cast<std::size_t>(c.out - c.outStart)) {
          return finish(Failure(InflateStatus::kDistanceTooFar, c));
        }
        if (length > room) return finish(Failure(InflateStatus::kWritePastOutput, c));
        const bool slack = room >= std::size_t{length} + 8;
        CopyMatch(c.out, distance, length, slack);
        c.out += length;
        if (slack && c.out + 8 > scribbledTo) scribbledTo = c.out + 8;
      }
    }

    if (progress) progress(c.position());
    if (final) {
      InflateResult r;
      r.written = static_cast<std::size_t>(c.out - c.outStart);
      return finish(r);
    }
  }
}

}  // namespace callvane
