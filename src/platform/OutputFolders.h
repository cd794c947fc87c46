#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/LocalDateTime.h"

namespace callvane {

// Writes new files below one target folder, one path component at a time, each step
// relative to a folder already opened, so that what was checked is what is used: no
// symbolic link (or junction) is ever followed below the target, and a link swapped in
// while the work runs is met as a link, not followed.
//
// Kept small on purpose: every platform implements these few steps and nothing else
// (POSIX with openat and O_NOFOLLOW; Windows with handles opened relative to a folder
// handle and reparse points refused).
//
// Folders handed out stay open until closeAll(). One thread at a time.
class OutputFolders {
 public:
  using Folder = std::int32_t;

  enum class Result {
    kOk,
    kSymbolicLink,  // the name is a link: refused, nothing touched
    kFailed,        // anything else (no permission, a file where a folder must be, locked)
  };

  // One new file being written. Its bytes never reach an existing file: a file of the same
  // name is replaced by commit() as a whole, so a hard link to it elsewhere keeps its data.
  // Destroyed without a successful commit(), the new file is removed and an older file of
  // that name stays as it was.
  class File {
   public:
    virtual ~File() = default;
    // Appends bytes; false when they could not all be written (the disk is full).
    virtual bool write(std::span<const std::uint8_t> bytes) = 0;
    // Makes the file `size` bytes long (bytes past those written read as zero and take no
    // space where the file system allows), sets its last-write time from a local date-time
    // and its last-access time to now, and puts it in place. False when any step fails;
    // the new file is then removed.
    virtual bool commit(std::uint64_t size, const LocalDateTime& modified) = 0;
  };

  virtual ~OutputFolders() = default;

  // Opens the target folder, creating it and missing parents. The caller chose this path,
  // so links in it are followed. Empty when it cannot be opened.
  virtual std::optional<Folder> openRoot(const std::string& path) = 0;
  // Opens the folder `name` (one component, no separator) inside `parent`, creating it when
  // missing.
  virtual Result openFolder(Folder parent, const std::string& name, Folder& folder) = 0;
  // Starts a new file `name` inside `folder`. An existing link of that name is refused; an
  // existing file that another program holds locked fails.
  virtual Result createFile(Folder folder, const std::string& name, std::unique_ptr<File>& file) = 0;
  // Closes every folder handed out; their numbers are then invalid.
  virtual void closeAll() = 0;
};

}  // namespace callvane
