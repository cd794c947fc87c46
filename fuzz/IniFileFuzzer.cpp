// The settings reader and writer on any file: a value written is read back, and every other
// key keeps the value it had.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "app/IniFile.h"
#include "support/TempDir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static callvane::test::TempDir dir;
  const auto file = dir / "Callvane.ini";
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const std::string section = "Settings";
  const char* others[] = {"LookupType", "Debug", "XMLUserName", "a", "Keys"};
  std::string before[std::size(others)];
  for (std::size_t i = 0; i < std::size(others); ++i)
    before[i] = callvane::ReadIniFile(file, section, others[i]);

  if (!callvane::WriteIniFile(file, section, "Key", "value 1")) return 0;
  if (callvane::ReadIniFile(file, section, "key") != "value 1") __builtin_trap();
  for (std::size_t i = 0; i < std::size(others); ++i)
    if (callvane::ReadIniFile(file, section, others[i]) != before[i]) __builtin_trap();
  return 0;
}
