#pragma once

#include <cstdint>
#include <string>

#include "platform/LocalDateTime.h"

namespace callvane {

// One central-directory record, as cZip reads it.
struct ZipEntry {
  std::uint16_t Flags = 0;  // bit 0: encrypted; bit 11: name in UTF-8
  std::int16_t Method = 0;
  LocalDateTime Modified;  // local time; the zero date-time when the archive gives none
  std::uint32_t Crc32 = 0;
  std::uint32_t CompressedSize = 0;
  std::uint32_t UncompressedSize = 0;
  std::uint32_t LocalHeaderOffset = 0;
  std::string FileName;  // UTF-8, every "/" turned into "\"
  bool IsFolder = false;
};

// What Modified holds when the archive's DOS date and time are both 0.
inline constexpr LocalDateTime kZeroDateTime{1899, 12, 30, 0, 0, 0};

}  // namespace callvane
