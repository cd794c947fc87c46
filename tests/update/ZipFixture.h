#pragma once

// A reader over the platform's real file adapters, extracting into a temporary folder and
// collecting the errors it reports as "index: text".

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "update/ZipTestSupport.h"
#include "update/cZip.h"

#ifdef _WIN32
#include "platform/win32/Win32MappedFile.h"
#include "platform/win32/Win32OutputFolders.h"

namespace callvane::test {
using NativeMappedFile = Win32MappedFile;
using NativeOutputFolders = Win32OutputFolders;
}  // namespace callvane::test
#else
#include "platform/posix/PosixMappedFile.h"
#include "platform/posix/PosixOutputFolders.h"

namespace callvane::test {
using NativeMappedFile = PosixMappedFile;
using NativeOutputFolders = PosixOutputFolders;
}  // namespace callvane::test
#endif

namespace callvane::test {

class ZipFixture : public testing::Test {
 protected:
  ZipFixture() : zip_(files_, folders_) {
    zip_.Error = [this](std::int32_t idx, const std::string& text) {
      errors_.push_back(std::to_string(idx) + ": " + text);
    };
  }

  std::string Archive(const ZipBuilder& builder) {
    const std::string path = tmp_ / "a.zip";
    WriteFile(path, builder.build());
    return path;
  }
  static std::string Error(int idx, std::string_view text) {
    return std::to_string(idx) + ": " + std::string(text);
  }

  NativeMappedFile files_;
  NativeOutputFolders folders_;
  TempFolder tmp_;
  cZip zip_;
  std::vector<std::string> errors_;
};

}  // namespace callvane::test
