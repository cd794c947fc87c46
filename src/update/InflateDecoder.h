#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace callvane {

enum class InflateStatus {
  kOk,
  kReported,  // `text` is raised through the reader's Error event
  // The rest are passed on by the reader to its caller instead of being raised.
  kNoMatchingCode,   // bits that match no code of the current table
  kBadLengthSymbol,  // literal/length symbol 286 or 287
  kDistanceTooFar,   // a match reaching before the start of the output
  kWritePastOutput,  // a literal or match past the end of the output
};

struct InflateResult {
  InflateStatus status = InflateStatus::kOk;
  std::size_t written = 0;  // bytes written to the output, also on failure
  std::string_view text;    // a zip_error text for kReported and the unreported failures

  bool ok() const { return status == InflateStatus::kOk; }
};

// Decodes raw DEFLATE (RFC 1951) and its 64 KB variant (ZIP method 9, Deflate64) from one
// byte window into another, the output being the entry's file at its final size.
//
// Input past its end reads as zero bits, as the reader always did: a truncated stream may
// still "succeed" with fewer bytes written, which the reader's CRC check then catches.
// Incomplete Huffman codes are accepted; distance symbols 30 and 31 are accepted in both
// modes. The output must start zero-filled (a new file is); bytes after the last one written
// stay zero, so a stream that ends early leaves the rest of the file zero.
//
// One decoder can be reused for many streams; it keeps its tables between calls.
// Not thread-safe: one decoder per thread.
class InflateDecoder {
 public:
  // Called after every block with the number of input bytes taken so far.
  using Progress = std::function<void(std::uint64_t inputPosition)>;

  InflateDecoder();
  ~InflateDecoder();
  InflateDecoder(const InflateDecoder&) = delete;
  InflateDecoder& operator=(const InflateDecoder&) = delete;

  InflateResult decode(std::span<const std::uint8_t> input, std::span<std::uint8_t> output, bool deflate64,
                       const Progress& progress = {});

 private:
  std::vector<std::uint32_t> litlen_;
  std::vector<std::uint32_t> dist_;
  std::vector<std::uint32_t> codelen_;
};

}  // namespace callvane
