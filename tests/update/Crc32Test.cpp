#include "update/Crc32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace callvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The definition, one bit at a time.
std::uint32_t BitwiseCrc(const std::uint8_t* p, std::size_t n, std::uint32_t crc = 0) {
  crc = ~crc;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

Bytes RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

TEST(Crc32Test, KnownValues) {
  const std::string check = "123456789";
  EXPECT_EQ(0xCBF43926u, Crc32({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}));
  EXPECT_EQ(0u, Crc32({}));
  const Bytes zeros(4096, 0);
  EXPECT_EQ(BitwiseCrc(zeros.data(), zeros.size()), Crc32(zeros));
  const Bytes ones(4096, 0xFF);
  EXPECT_EQ(BitwiseCrc(ones.data(), ones.size()), Crc32(ones));
}

// Every length around the widths the folding works in (16, 64 and 256 bytes, each with the
// widest registers the processor has), at every start alignment within a word, so both the
// folded part and the bytes left over are checked.
TEST(Crc32Test, SameAsTheDefinitionForEveryLengthAndAlignment) {
  const Bytes data = RandomBytes(1200, 32);
  for (std::size_t offset = 0; offset < 16; ++offset) {
    for (std::size_t n = 0; n + offset <= 1100; ++n) {
      ASSERT_EQ(BitwiseCrc(data.data() + offset, n), Crc32({data.data() + offset, n}))
          << "offset " << offset << " length " << n;
    }
  }
  for (std::size_t n : {1024u, 1100u, 1199u}) {
    ASSERT_EQ(BitwiseCrc(data.data() + 1, n), Crc32({data.data() + 1, n})) << n;
  }
}

TEST(Crc32Test, ContinuesOverPiecesOfAnySize) {
  const Bytes data = RandomBytes(1 << 20, 33);
  const std::uint32_t whole = BitwiseCrc(data.data(), data.size());
  EXPECT_EQ(whole, Crc32(data));
  std::mt19937 rng(34);
  std::uint32_t crc = 0;
  for (std::size_t at = 0; at < data.size();) {
    const std::size_t n =
        std::min<std::size_t>(data.size() - at, rng() % 3 == 0 ? rng() % 70 : rng() % 70000);
    crc = Crc32({data.data() + at, n}, crc);
    at += n;
  }
  EXPECT_EQ(whole, crc);
}

}  // namespace
}  // namespace callvane
