// The decoder on arbitrary streams: no crash, no read or write outside its windows, and in
// plain DEFLATE mode the same bytes as zlib whenever zlib accepts the stream.

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "update/InflateDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  // Header: output size (16 bits, times 4), mode.
  const std::size_t outSize = static_cast<std::size_t>(data[0] | (data[1] << 8)) * 4;
  const bool deflate64 = (data[2] & 1) != 0;
  const std::span<const std::uint8_t> stream(data + 3, size - 3);

  static callvane::InflateDecoder decoder;
  std::vector<std::uint8_t> out(outSize);
  const auto r = decoder.decode(stream, out, deflate64);
  if (r.written > outSize) std::abort();
  if (deflate64) return 0;

  std::vector<std::uint8_t> expected(outSize);
  z_stream z{};
  inflateInit2(&z, -15);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = expected.data();
  z.avail_out = static_cast<uInt>(outSize);
  const int code = inflate(&z, Z_FINISH);
  const std::size_t produced = z.total_out;
  inflateEnd(&z);
  if (code == Z_STREAM_END && (!r.ok() || r.written != produced || out != expected)) std::abort();
  return 0;
}
