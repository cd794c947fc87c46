#pragma once

#include "platform/MappedFile.h"

namespace callvane {

// CreateFileMapping and MapViewOfFile. A file is opened without sharing its writes, and
// Windows refuses to shorten a file while a view of it is mapped, so a view never loses pages
// under the reader. Output files go through Win32OutputFolders.
class Win32MappedFile : public MappedFile {
 public:
  std::unique_ptr<Mapping> openReadOnly(const std::string& path) override;
  std::unique_ptr<Mapping> scratch(std::uint64_t size) override;
};

}  // namespace callvane
