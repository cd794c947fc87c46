#pragma once

#include <cstdint>
#include <span>

namespace callvane {

// CRC-32 of ZIP and gzip (reflected polynomial 0xEDB88320). Pass the previous result to
// continue over more data.
std::uint32_t Crc32(std::span<const std::uint8_t> data, std::uint32_t crc = 0);

}  // namespace callvane
