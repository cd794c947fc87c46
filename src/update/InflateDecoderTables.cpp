#include "update/InflateDecoderTables.h"

#include <array>
#include <cstring>

namespace callvane::inflate {
namespace {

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

constexpr std::uint32_t Info(std::uint32_t flags, std::uint32_t extraBits, std::uint32_t value) {
  return flags | extraBits | (value << 16);
}

constexpr std::array<std::uint8_t, 256> kReversedBytes = [] {
  std::array<std::uint8_t, 256> r{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned v = 0;
    for (unsigned b = 0; b < 8; ++b) v |= ((i >> b) & 1) << (7 - b);
    r[i] = static_cast<std::uint8_t>(v);
  }
  return r;
}();

// The low `bits` bits of `code` in reverse order (bits at most 16).
std::uint32_t Reverse(std::uint32_t code, unsigned bits) {
  const std::uint32_t r16 =
      (std::uint32_t{kReversedBytes[code & 0xFF]} << 8) | kReversedBytes[(code >> 8) & 0xFF];
  return r16 >> (16 - bits);
}

// Marks a literal in SymbolInfo (a distance's base can have bit 31 set).
constexpr std::uint32_t kLiteralInfo = 1u << 14;

// The entry of a symbol whose code has `bits` bits left to take from this table.
std::uint32_t EntryFor(std::uint32_t info, unsigned bits) {
  if (info & kLiteralInfo) return (info ^ kLiteralInfo) + kLiteral + bits;
  return info + bits + (bits << 8);
}

}  // namespace

const SymbolInfo& Symbols() {
  static const SymbolInfo info = [] {
    SymbolInfo s{};
    for (unsigned i = 0; i < kMaxLitLenSymbols; ++i) {
      if (i < 256) {
        s.litlen[i] = Info(kLiteralInfo | (kLitLenRootBits << 8), 0, i);
      } else if (i == 256) {
        s.litlen[i] = Info(kExceptional, 0, kEndOfBlock);
      } else if (i <= 285) {
        s.litlen[i] = Info(0, kLengthExtra[i - 257], kLengthBase[i - 257]);
      } else {
        s.litlen[i] = Info(kExceptional, 0, kBadSymbol);
      }
      s.litlen64[i] = s.litlen[i];
    }
    s.litlen64[285] = Info(0, 16, 3);
    for (unsigned i = 0; i < kMaxDistSymbols; ++i) s.dist[i] = Info(0, kDistExtra[i], kDistBase[i]);
    for (unsigned i = 0; i < kCodeLenSymbols; ++i) s.codelen[i] = Info(kLiteralInfo, 0, i);
    return s;
  }();
  return info;
}

namespace {

using Counts = std::array<unsigned, kMaxCodeBits + 1>;

// The next code of `len` bits, in reverse bit order: adding one to a code flips its trailing
// ones and the zero above them, which reversed are its leading ones and the zero below.
std::uint32_t NextReversed(std::uint32_t reversed, unsigned len) {
  std::uint32_t bit = 1u << (len - 1);
  while (reversed & bit) bit >>= 1;
  return (reversed & (bit - 1)) | bit;
}

// Subtable pointer: the root bits to take, then `bits` more index the subtable at `start`.
std::uint32_t SubtableEntry(unsigned rootBits, unsigned bits, std::uint32_t start) {
  return kExceptional | kSubtable | rootBits | (bits << 8) | (start << 16);
}

// An incomplete code leaves slots that no code reaches: every slot starts as no code and
// each code fills its own, symbol by symbol.
void BuildIncomplete(const std::uint8_t* lengths, unsigned n, const std::uint32_t* info, unsigned rootBits,
                     Counts nextCode, std::vector<std::uint32_t>& table) {
  const std::uint32_t rootSize = 1u << rootBits;
  const std::uint32_t rootMask = rootSize - 1;
  // The longest code under each root slot decides the size of that slot's subtable.
  std::array<std::uint8_t, 1u << kLitLenRootBits> subBits{};
  {
    auto next = nextCode;
    for (unsigned s = 0; s < n; ++s) {
      const unsigned len = lengths[s];
      if (len <= rootBits) continue;
      const std::uint32_t slot = Reverse(next[len]++, len) & rootMask;
      if (len - rootBits > subBits[slot]) subBits[slot] = static_cast<std::uint8_t>(len - rootBits);
    }
  }
  std::uint32_t size = rootSize;
  for (std::uint32_t slot = 0; slot < rootSize; ++slot) size += subBits[slot] ? 1u << subBits[slot] : 0;
  table.assign(size, kNoCodeEntry);
  std::uint32_t start = rootSize;
  for (std::uint32_t slot = 0; slot < rootSize; ++slot) {
    if (subBits[slot] == 0) continue;
    table[slot] = SubtableEntry(rootBits, subBits[slot], start);
    start += 1u << subBits[slot];
  }
  std::uint32_t* const t = table.data();
  for (unsigned s = 0; s < n; ++s) {
    const unsigned len = lengths[s];
    if (len == 0) continue;
    const std::uint32_t reversed = Reverse(nextCode[len]++, len);
    if (len <= rootBits) {
      const std::uint32_t e = EntryFor(info[s], len);
      for (std::uint32_t i = reversed; i < rootSize; i += 1u << len) t[i] = e;
    } else {
      const std::uint32_t sub = t[reversed & rootMask];
      const std::uint32_t subSize = 1u << CodeBitsOf(sub);
      const std::uint32_t e = EntryFor(info[s], len - rootBits);
      std::uint32_t* const subtable = t + ValueOf(sub);
      for (std::uint32_t i = reversed >> rootBits; i < subSize; i += 1u << (len - rootBits)) subtable[i] = e;
    }
  }
}

}  // namespace

bool BuildTable(const std::uint8_t* lengths, unsigned n, const std::uint32_t* info, unsigned rootBits,
                std::vector<std::uint32_t>& table) {
  Counts count{};
  for (unsigned s = 0; s < n; ++s) ++count[lengths[s]];
  count[0] = 0;

  int left = 1;
  for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
    left = 2 * left - static_cast<int>(count[len]);
    if (left < 0) return false;
  }

  Counts nextCode{};
  std::uint32_t code = 0;
  for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
    code = (code + count[len - 1]) << 1;
    nextCode[len] = code;
  }
  if (left != 0) {
    BuildIncomplete(lengths, n, info, rootBits, nextCode, table);
    return true;
  }

  // A complete code. Its symbols in canonical order (by code length, then symbol), which is
  // also the order of the codes themselves, so the long codes under one root slot are
  // neighbours and the last of them is the longest.
  std::array<unsigned, kMaxCodeBits + 2> first{};
  for (unsigned len = 1; len <= kMaxCodeBits; ++len) first[len + 1] = first[len] + count[len];
  std::array<std::uint16_t, kMaxLitLenSymbols> sorted;
  {
    auto at = first;
    for (unsigned s = 0; s < n; ++s) {
      if (lengths[s] != 0) sorted[at[lengths[s]]++] = static_cast<std::uint16_t>(s);
    }
  }
  const unsigned shortCodes = first[rootBits + 1];
  const unsigned allCodes = first[kMaxCodeBits + 1];

  const std::uint32_t rootSize = 1u << rootBits;
  const std::uint32_t rootMask = rootSize - 1;
  std::array<std::uint32_t, kMaxLitLenSymbols> longReversed;
  std::array<std::uint32_t, kMaxLitLenSymbols> groupSlot;
  std::array<std::uint8_t, kMaxLitLenSymbols> groupBits;
  unsigned groups = 0;
  std::uint32_t size = rootSize;
  for (unsigned i = shortCodes; i < allCodes; ++i) {
    const unsigned len = lengths[sorted[i]];
    const std::uint32_t reversed = Reverse(nextCode[len]++, len);
    longReversed[i - shortCodes] = reversed;
    if (groups == 0 || groupSlot[groups - 1] != (reversed & rootMask))
      groupSlot[groups++] = reversed & rootMask;
    groupBits[groups - 1] = static_cast<std::uint8_t>(len - rootBits);
  }
  for (unsigned g = 0; g < groups; ++g) size += 1u << groupBits[g];
  table.resize(size);
  std::uint32_t* const t = table.data();

  // Root: the codes of each length at their reversed index in a table of 2^length slots,
  // which is then doubled for the next length, so that a code fills every slot starting with it.
  std::uint32_t reversed = 0;
  unsigned i = 0;
  for (unsigned len = 1; len <= rootBits; ++len) {
    if (len > 1) std::memcpy(t + (1u << (len - 1)), t, (std::size_t{1} << (len - 1)) * sizeof *t);
    for (const unsigned end = first[len + 1]; i < end; ++i) {
      t[reversed] = EntryFor(info[sorted[i]], len);
      reversed = NextReversed(reversed, len);
    }
  }

  std::uint32_t start = rootSize;
  for (unsigned g = 0; g < groups; ++g) {
    t[groupSlot[g]] = SubtableEntry(rootBits, groupBits[g], start);
    start += 1u << groupBits[g];
  }
  for (; i < allCodes; ++i) {
    const unsigned s = sorted[i];
    const unsigned bits = lengths[s] - rootBits;
    const std::uint32_t r = longReversed[i - shortCodes];
    const std::uint32_t sub = t[r & rootMask];
    const std::uint32_t e = EntryFor(info[s], bits);
    std::uint32_t* const subtable = t + ValueOf(sub);
    for (std::uint32_t k = r >> rootBits; k < (1u << CodeBitsOf(sub)); k += 1u << bits) subtable[k] = e;
  }
  return true;
}

const FixedTables& Fixed() {
  static const FixedTables tables = [] {
    FixedTables f;
    std::array<std::uint8_t, kMaxLitLenSymbols> lengths{};
    for (unsigned s = 0; s < kMaxLitLenSymbols; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    BuildTable(lengths.data(), kMaxLitLenSymbols, Symbols().litlen, kLitLenRootBits, f.litlen);
    BuildTable(lengths.data(), kMaxLitLenSymbols, Symbols().litlen64, kLitLenRootBits, f.litlen64);
    std::array<std::uint8_t, kMaxDistSymbols> distLengths;
    distLengths.fill(5);
    BuildTable(distLengths.data(), kMaxDistSymbols, Symbols().dist, kDistRootBits, f.dist);
    return f;
  }();
  return tables;
}

}  // namespace callvane::inflate
