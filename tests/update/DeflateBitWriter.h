#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace callvane::test {

// Writes DEFLATE streams bit by bit, so a test can say exactly which fields a stream holds.
class DeflateBitWriter {
 public:
  // A field, least significant bit first.
  DeflateBitWriter& bits(std::uint32_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i) put((value >> i) & 1);
    return *this;
  }
  // A Huffman code, most significant bit first.
  DeflateBitWriter& code(std::uint32_t value, unsigned length) {
    for (unsigned i = length; i-- > 0;) put((value >> i) & 1);
    return *this;
  }
  DeflateBitWriter& header(bool final, unsigned type) { return bits(final ? 1 : 0, 1).bits(type, 2); }
  DeflateBitWriter& align() {
    while (bit_ != 0) put(0);
    return *this;
  }
  DeflateBitWriter& bytes(std::initializer_list<std::uint8_t> values) {
    align();
    for (auto v : values) out_.push_back(v);
    return *this;
  }
  // A stored block's LEN and NLEN, then the data.
  DeflateBitWriter& stored(const std::vector<std::uint8_t>& data) {
    align();
    const auto len = static_cast<std::uint16_t>(data.size());
    out_.push_back(len & 0xFF);
    out_.push_back(len >> 8);
    out_.push_back(~len & 0xFF);
    out_.push_back((~len >> 8) & 0xFF);
    out_.insert(out_.end(), data.begin(), data.end());
    return *this;
  }
  // Literal/length symbol in the fixed code.
  DeflateBitWriter& fixedSymbol(unsigned symbol) {
    if (symbol < 144) return code(0x30 + symbol, 8);
    if (symbol < 256) return code(0x190 + symbol - 144, 9);
    if (symbol < 280) return code(symbol - 256, 7);
    return code(0xC0 + symbol - 280, 8);
  }
  DeflateBitWriter& fixedDistance(unsigned symbol) { return code(symbol, 5); }

  std::vector<std::uint8_t> finish() {
    align();
    return out_;
  }

 private:
  void put(unsigned bit) {
    if (bit_ == 0) out_.push_back(0);
    out_.back() |= static_cast<std::uint8_t>(bit << bit_);
    bit_ = (bit_ + 1) & 7;
  }

  std::vector<std::uint8_t> out_;
  unsigned bit_ = 0;
};

// Canonical Huffman codes (RFC 1951 3.2.2) for a list of code lengths.
inline std::vector<std::uint32_t> CanonicalCodes(const std::vector<unsigned>& lengths) {
  unsigned count[16] = {};
  for (auto l : lengths) ++count[l];
  count[0] = 0;
  std::uint32_t next[16] = {};
  std::uint32_t code = 0;
  for (unsigned len = 1; len < 16; ++len) {
    code = (code + count[len - 1]) << 1;
    next[len] = code;
  }
  std::vector<std::uint32_t> codes(lengths.size());
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
  }
  return codes;
}

// A dynamic block's code description. The code-length code gives 4 bits to lengths 0..12 and
// 5 bits to 13..18 (a complete code); the code lengths are sent one by one, unless `sequence`
// gives the code-length symbols and their extra bits explicitly.
struct DynamicHeader {
  DynamicHeader(std::vector<unsigned> litlenLengths, std::vector<unsigned> distLengths)
      : litlen(std::move(litlenLengths)), dist(std::move(distLengths)) {}

  std::vector<unsigned> litlen;  // HLIT = size
  std::vector<unsigned> dist;    // HDIST = size
  std::vector<unsigned> codeLengthLengths = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5};
  struct Step {
    unsigned symbol;
    unsigned extra = 0;
  };
  std::vector<Step> sequence;  // empty: every length sent as itself

  void write(DeflateBitWriter& w) const {
    static constexpr unsigned kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    w.bits(static_cast<std::uint32_t>(litlen.size() - 257), 5)
        .bits(static_cast<std::uint32_t>(dist.size() - 1), 5)
        .bits(19 - 4, 4);
    for (unsigned i : kOrder) w.bits(codeLengthLengths[i], 3);
    const auto codes = CanonicalCodes(codeLengthLengths);
    auto send = [&](unsigned sym) { w.code(codes[sym], codeLengthLengths[sym]); };
    if (sequence.empty()) {
      for (auto l : litlen) send(l);
      for (auto l : dist) send(l);
      return;
    }
    for (const auto& step : sequence) {
      send(step.symbol);
      if (step.symbol == 16) w.bits(step.extra, 2);
      if (step.symbol == 17) w.bits(step.extra, 3);
      if (step.symbol == 18) w.bits(step.extra, 7);
    }
  }
};

}  // namespace callvane::test
