#pragma once

#include "platform/MappedFile.h"

namespace callvane {

// MappedFile over open(2) and mmap(2). The first mapping installs a SIGBUS handler: a page
// of one of our views that the file no longer backs is replaced by a zero page and the
// mapping marked faulted(), instead of the process being killed. Faults elsewhere go to the
// handler that was there before.
class PosixMappedFile : public MappedFile {
 public:
  std::unique_ptr<Mapping> openReadOnly(const std::string& path) override;
  // Anonymous memory, on transparent huge pages where the kernel offers them.
  std::unique_ptr<Mapping> scratch(std::uint64_t size) override;
};

}  // namespace callvane
