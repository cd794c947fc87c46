// The reader on arbitrary archives, over in-memory files: no crash, nothing written outside
// the target folder, output bounded.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/FakeMappedFile.h"
#include "update/ZipErrors.h"
#include "update/cZip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  callvane::test::FakeMappedFile files;
  files.files["in.zip"].assign(data, data + size);
  callvane::cZip zip(files);
  zip.setOutputLimit(1 << 22);
  if (zip.Init("in.zip")) {
    try {
      zip.Unzip("out");
      zip.Unzip("out", "*.t?t");
    } catch (const callvane::ZipFailure&) {
    }
  }
  // Paths are not normalised here, so a ".." segment anywhere would be an escape.
  const auto inside = [](const std::string& path) {
    return (path == "out" || path.rfind("out/", 0) == 0) && path.find("/../") == std::string::npos &&
           !path.ends_with("/..");
  };
  for (const auto& [path, content] : files.files) {
    if (path != "in.zip" && !inside(path)) std::abort();
  }
  for (const auto& folder : files.folders) {
    if (!inside(folder)) std::abort();
  }
  return 0;
}
