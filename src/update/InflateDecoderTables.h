#pragma once

// Decoding tables of the inflate decoder (internal to it).

#include <cstdint>
#include <vector>

namespace callvane::inflate {

// Format notes
// - Huffman codes arrive most significant bit first, everything else least significant bit
//   first; tables are therefore indexed by the code's bits in reverse order.
// - A symbol is resolved in one look-up of the root bits, or two when its code is longer;
//   the result is the same symbol the code-length-by-code-length search finds, because a
//   canonical code that passes the over-subscription test is prefix-free.
// - Deflate64 differs only in symbol 285 (3 + 16 extra bits) and distances 30/31, which
//   the decoder accepts in both modes, as the reader always did.

constexpr unsigned kMaxCodeBits = 15;
constexpr unsigned kMaxLitLenSymbols = 288;
constexpr unsigned kMaxDistSymbols = 32;
constexpr unsigned kCodeLenSymbols = 19;

constexpr unsigned kLitLenRootBits = 11;
constexpr unsigned kDistRootBits = 8;
constexpr unsigned kCodeLenRootBits = 7;  // code-length codes are at most 7 bits long

// Table entry, 32 bits:
//   bits 0-7    bits to take: the code's length plus the symbol's extra bits; for a subtable
//               pointer, the root bits
//   bits 8-15   literal: kLitLenRootBits, so that bits 0-15 say where the next code's root
//               index lies and how wide it is (one bit-field extract finds it)
//   bits 8-12   others: the code's length, where the extra bits start; for a subtable pointer,
//               the subtable's index bits
//   bit 13      subtable pointer
//   bit 15      exceptional: subtable pointer, end of block, no code, bad symbol
//   bits 16-23  literal: the byte (also a code-length symbol)
//   bits 16-31  others: base length or distance, subtable start; for the other exceptional
//               entries one of the values below
//   bit 31      literal (a distance entry never is asked)
// Taking a symbol's bits and its extra bits is then one shift, and its value one mask and
// one shift of the bits before the shift.
constexpr std::uint32_t kSubtable = 1u << 13;
constexpr std::uint32_t kExceptional = 1u << 15;
constexpr std::uint32_t kLiteral = 1u << 31;
enum : std::uint32_t { kEndOfBlock = 0, kNoCode = 1, kBadSymbol = 2 };

constexpr std::uint32_t kNoCodeEntry = kExceptional | (kNoCode << 16);

inline std::uint32_t BitsOf(std::uint32_t e) {
  return e & 0xFF;
}
inline std::uint32_t CodeBitsOf(std::uint32_t e) {
  return (e >> 8) & 31;
}
inline std::uint32_t ValueOf(std::uint32_t e) {
  return e >> 16;
}
inline std::uint32_t LiteralOf(std::uint32_t e) {
  return (e >> 16) & 0xFF;
}

// What each symbol means, without its code length.
struct SymbolInfo {
  std::uint32_t litlen[kMaxLitLenSymbols];
  std::uint32_t litlen64[kMaxLitLenSymbols];
  std::uint32_t dist[kMaxDistSymbols];
  std::uint32_t codelen[kCodeLenSymbols];
};
const SymbolInfo& Symbols();

// Builds a decoding table from the code lengths of symbols 0..n-1: a root table of
// 2^rootBits entries, followed by subtables for the codes longer than rootBits. Slots that
// no code reaches (an incomplete code) hold kNoCodeEntry. False when the lengths
// over-subscribe the code space.
bool BuildTable(const std::uint8_t* lengths, unsigned n, const std::uint32_t* info, unsigned rootBits,
                std::vector<std::uint32_t>& table);

struct FixedTables {
  std::vector<std::uint32_t> litlen;
  std::vector<std::uint32_t> litlen64;
  std::vector<std::uint32_t> dist;
};
const FixedTables& Fixed();

}  // namespace callvane::inflate
