#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/LocalDateTime.h"

namespace callvane {

// Files read and written through memory-mapped views, and the few folder operations that
// unpacking an archive needs. Paths are the platform's own, UTF-8.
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
    // The file's length now (it may have changed since it was opened).
    virtual std::uint64_t size() const = 0;
    // Maps a view from offset rounded down to kViewAlignment to the end of the file and
    // returns the `length` bytes at `offset`, writable for a file made by create().
    // Empty when the range does not lie inside the file as it is now, or mapping fails.
    virtual std::optional<std::span<std::uint8_t>> map(std::uint64_t offset, std::uint64_t length) = 0;
    // True once a view lost pages because the file shrank under it (another process
    // truncated it) or could not be written (disk full). Reads of lost pages gave zeros and
    // writes to them were dropped; the program kept running.
    virtual bool faulted() const = 0;
  };

  virtual ~MappedFile() = default;

  // Opens an existing regular file for reading only. Null when it cannot be opened.
  virtual std::unique_ptr<Mapping> openReadOnly(const std::string& path) = 0;
  // Creates the file anew at exactly `size` zero bytes, replacing a file there, and opens it
  // for reading and writing. Never follows a symbolic link at `path`. Null when the file
  // cannot be created or is locked by another program.
  virtual std::unique_ptr<Mapping> create(const std::string& path, std::uint64_t size) = 0;

  // Folder operations; each is a single step, false on failure.
  virtual bool exists(const std::string& path) = 0;
  virtual bool isSymbolicLink(const std::string& path) = 0;
  virtual bool createFolder(const std::string& path) = 0;
  // Last-write time from a local date-time (no time-zone shift beyond local to UTC);
  // last-access time now.
  virtual bool setFileTimes(const std::string& path, const LocalDateTime& modified) = 0;
};

}  // namespace callvane
