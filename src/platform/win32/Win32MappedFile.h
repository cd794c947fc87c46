#pragma once

#include "platform/LocalDateTime.h"
#include "platform/MappedFile.h"

namespace callvane {

// CreateFileMapping and MapViewOfFile. A file is opened without sharing its writes, and
// Windows refuses to shorten a file while a view of it is mapped, so a view never loses pages
// under the reader. A symbolic link (any reparse point) is never followed on create.
class Win32MappedFile : public MappedFile {
 public:
  std::unique_ptr<Mapping> openReadOnly(const std::string& path) override;
  std::unique_ptr<Mapping> scratch(std::uint64_t size) override;

  // Output side, kept for the Windows adapter of the extraction's output folders.
  std::unique_ptr<Mapping> create(const std::string& path, std::uint64_t size);
  bool exists(const std::string& path);
  bool isSymbolicLink(const std::string& path);
  bool createFolder(const std::string& path);
  bool setFileTimes(const std::string& path, const LocalDateTime& modified);
};

}  // namespace callvane
