#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/ProgramFiles.h"
#include "platform/posix/WriteAll.h"

namespace callvane {
namespace {

constexpr mode_t kPrivateFile = S_IRUSR | S_IWUSR;
constexpr mode_t kPrivateFolder = S_IRWXU;
// Other writers of the folder finish in milliseconds; one that holds it longer is stuck.
constexpr auto kLockPatience = std::chrono::seconds(5);
constexpr auto kLockRetry = std::chrono::milliseconds(5);

void SetError(std::string* error, const std::string& what) {
  if (error) *error = what + ": " + std::strerror(errno);
}

// A new file of a unique name beside file, made exclusively (mkostemp opens with O_EXCL, so a
// link planted under that name is refused, not followed), holding content with the given
// permissions. Its name, or "" with error set.
std::string WriteTemporary(const std::filesystem::path& file, std::string_view content, mode_t mode,
                           std::string* error) {
  std::string temp = file.string() + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    SetError(error, "cannot create a temporary file beside " + file.string());
    return "";
  }
  bool ok = ::fchmod(fd, mode) == 0;
  if (!ok) SetError(error, "cannot set the permissions of " + temp);
  if (ok && !(ok = WriteAll(fd, content))) SetError(error, "cannot write " + temp);
  if (::close(fd) != 0 && ok) {
    ok = false;
    SetError(error, "cannot write " + temp);
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return "";
  }
  return temp;
}

}  // namespace

FileText ReadProgramFile(const std::filesystem::path& file, std::uintmax_t max_bytes) {
  FileText result;
  // O_NONBLOCK: opening a pipe must not wait for a writer.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    result.outcome =
        errno == ENOENT || errno == ENOTDIR ? FileText::Outcome::Missing : FileText::Outcome::Unreadable;
    return result;
  }
  result.outcome = FileText::Outcome::Unreadable;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uintmax_t>(st.st_size) > max_bytes) {
    ::close(fd);
    return result;
  }
  std::string text(static_cast<std::size_t>(st.st_size) + 1, '\0');
  std::size_t got = 0;
  for (;;) {
    if (got == text.size()) {
      // The file grew while it was read; read on up to the bound.
      if (text.size() > max_bytes) break;
      text.resize(std::min<std::uintmax_t>(text.size() * 2, max_bytes + 1));
    }
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return result;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got > max_bytes) return result;
  text.resize(got);
  result.outcome = FileText::Outcome::Read;
  result.text = std::move(text);
  return result;
}

bool ReplaceProgramFile(const std::filesystem::path& file, std::string_view content, std::string* error) {
  mode_t mode = kPrivateFile;
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
  const std::string temp = WriteTemporary(file, content, mode, error);
  if (temp.empty()) return false;
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    SetError(error, "cannot replace " + file.string());
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

bool SwapInProgramFileKeepingOld(const std::filesystem::path& file, std::string_view content,
                                 std::filesystem::path& old_copy, std::string* error) {
  old_copy.clear();
  // Only a regular file already there is swapped out; anything else (nothing, a link, a folder)
  // goes the way of a replacement, which refuses what it must.
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return ReplaceProgramFile(file, content, error);
  const std::string temp = WriteTemporary(file, content, st.st_mode & 07777, error);
  if (temp.empty()) return false;
  // Exchanging the names is atomic like rename, but ext4 does not flush the new file first.
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, file.c_str(), RENAME_EXCHANGE) == 0) {
    old_copy = temp;
    return true;
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    SetError(error, "cannot replace " + file.string());
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

bool RemoveSwappedOut(const std::filesystem::path& file, const std::filesystem::path& old_copy) {
  if (old_copy.empty() || ::unlink(old_copy.c_str()) == 0) return true;
  // Not the file seen before the exchange (a folder swapped in meanwhile): put it back, and
  // the new content goes.
  if (::renameat2(AT_FDCWD, old_copy.c_str(), AT_FDCWD, file.c_str(), RENAME_EXCHANGE) == 0)
    ::unlink(old_copy.c_str());
  return false;
}

CreateOutcome CreateProgramFile(const std::filesystem::path& file, std::string_view content) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) == 0) return CreateOutcome::Exists;
  const std::string temp = WriteTemporary(file, content, kPrivateFile, nullptr);
  if (temp.empty()) return CreateOutcome::Failed;
  // link() never replaces: of two programs starting at once, one creates the file.
  CreateOutcome outcome = CreateOutcome::Created;
  if (::link(temp.c_str(), file.c_str()) != 0) {
    if (errno == EEXIST) {
      outcome = CreateOutcome::Exists;
    } else {
      // A file system without hard links: create in place, still exclusively.
      const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFile);
      if (fd < 0) {
        outcome = errno == EEXIST ? CreateOutcome::Exists : CreateOutcome::Failed;
      } else {
        const bool ok = ::fchmod(fd, kPrivateFile) == 0 && WriteAll(fd, content);
        if (::close(fd) != 0 || !ok) outcome = CreateOutcome::Failed;
      }
    }
  }
  ::unlink(temp.c_str());
  return outcome;
}

std::optional<FileStamp> ProgramFileStamp(const std::filesystem::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return std::nullopt;
  const auto ns = [](const timespec& t) {
    return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
  };
  return FileStamp{{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                    static_cast<std::uint64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim),
                    static_cast<std::uint64_t>(st.st_mode)}};
}

bool AppendProgramFile(const std::filesystem::path& file, std::string_view content) {
  constexpr int kFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  int fd = ::open(file.c_str(), kFlags | O_CREAT | O_EXCL, kPrivateFile);
  if (fd >= 0) {
    // Made here: private whatever the umask.
    if (::fchmod(fd, kPrivateFile) != 0) {
      ::close(fd);
      return false;
    }
  } else if (errno == EEXIST) {
    fd = ::open(file.c_str(), kFlags);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return false;
    }
  } else {
    return false;
  }
  const bool ok = WriteAll(fd, content);
  return ::close(fd) == 0 && ok;
}

bool MakeProgramFolder(const std::filesystem::path& folder, bool& created, std::string& error) {
  created = false;
  std::filesystem::path path;
  for (const auto& part : folder) {
    path /= part;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) continue;
    if (errno != ENOENT) break;
    if (::mkdir(path.c_str(), kPrivateFolder) != 0 && errno != EEXIST) {
      error = path.string() + " cannot be created: " + std::strerror(errno);
      return false;
    }
    // mkdir's mode passes through the umask; the folder is ours and private.
    ::chmod(path.c_str(), kPrivateFolder);
    created = true;
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    error = folder.string() + " cannot be used: " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    error = folder.string() + " is a file, not a folder";
    return false;
  }
  return true;
}

FolderWriteLock::FolderWriteLock(const std::filesystem::path& folder) {
  const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : folder;
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // no folder: the write that follows fails on its own
  handle_ = fd;
  const auto give_up = std::chrono::steady_clock::now() + kLockPatience;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      locked_ = true;
      return;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      // A file system without locks (some network ones): writers go on unordered, as before.
      locked_ = true;
      return;
    }
    if (std::chrono::steady_clock::now() >= give_up) return;
    std::this_thread::sleep_for(kLockRetry);
  }
}

FolderWriteLock::~FolderWriteLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));  // closing releases the lock
}

bool KeepSecretsOutOfDumps() {
  // No core file at all, for good (the hard limit too). Not PR_SET_DUMPABLE: that would also
  // hide the process's current directory from callvane-lookup, which reads Lookup.dat there.
  const rlimit none{0, 0};
  return ::setrlimit(RLIMIT_CORE, &none) == 0;
}

}  // namespace callvane
