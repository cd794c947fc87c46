#include "update/ZipEntryName.h"

#include <string_view>

#include "platform/CodePage.h"
#include "update/Crc32.h"

namespace callvane {
namespace {

constexpr std::uint16_t kFlagUtf8 = 1u << 11;
constexpr std::uint16_t kUnicodePathField = 0x7075;

std::uint16_t U16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::string AsString(std::span<const std::uint8_t> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Hosts of the "version made by" field whose archivers stored names in the OEM code page:
// FAT, OS/2 HPFS, Windows NTFS (10 in PKWARE's list, 11 in Info-ZIP's) and VFAT.
bool IsDosFamilyHost(std::uint8_t host) {
  return host == 0 || host == 6 || host == 10 || host == 11 || host == 14;
}

// The UTF-8 name of a valid Unicode path field for this stored name, or nothing.
bool UnicodePath(std::span<const std::uint8_t> name, std::span<const std::uint8_t> extra, std::string& out) {
  std::size_t at = 0;
  while (extra.size() - at >= 4) {
    const std::uint16_t id = U16(extra, at);
    const std::uint16_t size = U16(extra, at + 2);
    at += 4;
    if (size > extra.size() - at) return false;
    const auto field = extra.subspan(at, size);
    at += size;
    if (id != kUnicodePathField || size < 5 || field[0] != 1) continue;
    const std::uint32_t crc =
        static_cast<std::uint32_t>(field[1]) | (static_cast<std::uint32_t>(field[2]) << 8) |
        (static_cast<std::uint32_t>(field[3]) << 16) | (static_cast<std::uint32_t>(field[4]) << 24);
    // The field belongs to the name it was written for; a renamed entry keeps a stale one.
    const auto unicode = field.subspan(5);
    if (crc != Crc32(name) || !IsValidUtf8(unicode)) return false;
    out = AsString(unicode);
    return true;
  }
  return false;
}

}  // namespace

bool IsValidUtf8(std::span<const std::uint8_t> b) {
  std::size_t i = 0;
  while (i < b.size()) {
    const std::uint8_t c = b[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t n = 0;
    std::uint32_t cp = 0;
    std::uint32_t min = 0;
    if ((c & 0xE0) == 0xC0) {
      n = 1, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, cp = c & 0x07, min = 0x10000;
    } else {
      return false;
    }
    if (b.size() - i <= n) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      if ((b[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b[i + k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

std::string DecodeEntryName(std::span<const std::uint8_t> name, std::span<const std::uint8_t> extra,
                            std::uint16_t versionMadeBy, std::uint16_t flags) {
  if (flags & kFlagUtf8) return AsString(name);
  std::string unicode;
  if (UnicodePath(name, extra, unicode)) return unicode;
  if (!IsDosFamilyHost(static_cast<std::uint8_t>(versionMadeBy >> 8)) && IsValidUtf8(name))
    return AsString(name);
  return OemToUtf8(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
}

}  // namespace callvane
