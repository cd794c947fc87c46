#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace callvane::test {

// The programs under test, as Wine paths.
inline const std::filesystem::path kCallvane = CALLVANE_EXE;
inline const std::filesystem::path kLookup = LOOKUP_EXE;

// The stub service's account, as scripts/test-wine.sh starts it.
inline constexpr const char* kUser = "wintest";
inline constexpr const char* kPassword = "p@ss word;1";

// Why a test that needs the stub service is skipped.
inline constexpr const char* kNoStub = "no stub service (CALLVANE_STUB_PORT unset): run scripts/test-wine.sh";

// The stub service's base address, when the test script started one.
inline std::optional<std::string> StubBase() {
  const char* port = std::getenv("CALLVANE_STUB_PORT");
  if (port == nullptr || port[0] == '\0') return std::nullopt;
  return std::string("http://127.0.0.1:") + port;
}

}  // namespace callvane::test
