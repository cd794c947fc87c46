#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace callvane {

// Files read through memory-mapped views (the archive a ZIP reader unpacks), and scratch
// memory mapped the same way. Paths are the platform's own, UTF-8. Output files go through
// OutputFolders.
//
// No operation throws. A Mapping is used by one thread at a time; the MappedFile itself
// may be shared. Views are invalidated by the next map() of the same Mapping and by its
// destruction, which also closes the file.
class MappedFile {
 public:
  // Views start at multiples of this, as Windows requires; an adapter may keep a wider view.
  static constexpr std::uint64_t kViewAlignment = 65536;

  // One open file and its current view.
  class Mapping {
   public:
    virtual ~Mapping() = default;
    // The file's length when it was opened, or now once a view has faulted.
    virtual std::uint64_t size() const = 0;
    // Maps a view from offset rounded down to kViewAlignment to the end of the file and
    // returns the `length` bytes at `offset`. Empty when the range does not lie inside the
    // file (as size() gives it), or mapping fails.
    virtual std::optional<std::span<std::uint8_t>> map(std::uint64_t offset, std::uint64_t length) = 0;
    // True once a view lost pages because the file shrank under it (another process
    // truncated it). Reads of lost pages gave zeros; the program kept running.
    virtual bool faulted() const = 0;
  };

  virtual ~MappedFile() = default;

  // Opens an existing regular file for reading only. Null when it cannot be opened.
  virtual std::unique_ptr<Mapping> openReadOnly(const std::string& path) = 0;
  // Private writable memory of `size` bytes backed by no file, for data decoded before it is
  // written out. Pages are committed as they are first touched; the adapter may use large
  // pages so that touching them costs few faults. Its one view is map(0, size). Null when the
  // memory cannot be had.
  virtual std::unique_ptr<Mapping> scratch(std::uint64_t size) = 0;
};

}  // namespace callvane
