#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace callvane {

// The program's own files (Callvane.ini, the debug log, Lookup.dat, the key file) and its
// folder: private to the user whatever the umask, never written through a planted link,
// never left torn, never read from a pipe or a device.
//
// Adapters: platform/posix/PosixProgramFiles.cpp (open with O_EXCL | O_NOFOLLOW, fchmod,
// flock, setrlimit); platform/win32/Win32ProgramFiles.cpp (CREATE_NEW, reparse points refused,
// MoveFileEx write-through, a session mutex per folder); platform/PortableProgramFiles.cpp, a
// standard-library fallback that keeps the contracts as far as the standard library can (no
// exclusive creation, no lock), built where no adapter is. The last two swap files in by
// replacing them (platform/ReplacingSwap.cpp), as they cannot exchange two names.

// More than this is no settings file, log line or record of ours: such a file reads as
// unreadable.
inline constexpr std::uintmax_t kMaxProgramFileBytes = 4u * 1024 * 1024;

struct FileText {
  enum class Outcome { Read, Missing, Unreadable };
  Outcome outcome = Outcome::Missing;
  std::string text;
  bool read() const { return outcome == Outcome::Read; }
};

// A regular file's whole content, up to max_bytes. A folder, pipe, device or socket, a file
// larger than max_bytes or one that cannot be opened reads as Unreadable, without blocking.
FileText ReadProgramFile(const std::filesystem::path& file, std::uintmax_t max_bytes = kMaxProgramFileBytes);

// Replaces file whole: the content goes to a temporary file of a unique name beside it,
// created exclusively (a link planted there is never followed), which is then renamed over
// file. A replaced file keeps its permissions; a new one is private to the user. On failure
// nothing is left behind and error (when given) says why.
bool ReplaceProgramFile(const std::filesystem::path& file, std::string_view content,
                        std::string* error = nullptr);

// The same for a file handed to another program that need not outlive a crash of the system
// (Lookup.dat): readers still never find it missing or half written, but the new content is not
// pushed toward the disk before it takes the name, which on some file systems (ext4) makes every
// replacement wait for the disk. After a power failure it may read empty. Where the file system
// cannot swap two names it is ReplaceProgramFile. The old content is left under a temporary
// name beside file (old_copy, empty when there is none) until RemoveSwappedOut: removing a file
// takes time the reader need not wait for.
bool SwapInProgramFileKeepingOld(const std::filesystem::path& file, std::string_view content,
                                 std::filesystem::path& old_copy, std::string* error = nullptr);
// Removes what SwapInProgramFileKeepingOld left. Should the name have held no file of ours
// (something else swapped in meanwhile), that is put back under file and the new content is
// gone: false then.
bool RemoveSwappedOut(const std::filesystem::path& file, const std::filesystem::path& old_copy);

// What tells one version of a file from another without reading it: which file the name holds,
// its size, times and permissions. Equal stamps mean unchanged, except for a rewrite in place to
// the same size within the file system's time granularity (the program's own writes always
// replace the file, so they always change the stamp). Nothing when the name holds no file.
struct FileStamp {
  std::uint64_t parts[6] = {};
  bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> ProgramFileStamp(const std::filesystem::path& file);

// Creates file with content only when nothing of that name exists, private to the user and
// whole at once (a reader never sees it half written).
enum class CreateOutcome { Created, Exists, Failed };
CreateOutcome CreateProgramFile(const std::filesystem::path& file, std::string_view content);

// Appends to file, creating it private to the user when missing. Never through a link,
// never to anything but a regular file.
bool AppendProgramFile(const std::filesystem::path& file, std::string_view content);

// Makes folder (and any missing parent) private to the user whatever the umask. created is
// set when it (or a parent) was made here. False, with error, when folder is not a folder
// afterwards.
bool MakeProgramFolder(const std::filesystem::path& folder, bool& created, std::string& error);

// Orders the writers of the files in one folder, across processes: held from construction
// to destruction. Not held (locked() false) when it could not be taken within a few seconds.
class FolderWriteLock {
 public:
  explicit FolderWriteLock(const std::filesystem::path& folder);
  ~FolderWriteLock();
  FolderWriteLock(const FolderWriteLock&) = delete;
  FolderWriteLock& operator=(const FolderWriteLock&) = delete;
  bool locked() const { return locked_; }

 private:
  std::intptr_t handle_ = -1;
  bool locked_ = false;
};

// The process holds secrets in memory from now on: a crash must leave no core file that
// carries them. False when the platform refused.
bool KeepSecretsOutOfDumps();

}  // namespace callvane
