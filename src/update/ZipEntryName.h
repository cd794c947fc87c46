#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace callvane {

// An entry's stored name as UTF-8. In order: names flagged as UTF-8 are taken as they are;
// an Info-ZIP Unicode path field (0x7075) whose CRC matches the stored name gives the name;
// archives made on DOS, OS/2 or Windows hosts stored the OEM code page (437); anything else
// (Unix, macOS) stored the bytes its file system had, kept when they are valid UTF-8 and read
// as code page 437 otherwise.
std::string DecodeEntryName(std::span<const std::uint8_t> name, std::span<const std::uint8_t> extra,
                            std::uint16_t versionMadeBy, std::uint16_t flags);

bool IsValidUtf8(std::span<const std::uint8_t> bytes);

}  // namespace callvane
