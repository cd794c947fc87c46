/*
 * Creates folders and files under a root by folder descriptor. openRoot gives the first Folder, an
 * index into fds_; openFolder and createFile then resolve one name at a time relative to such an
 * entry. createFile hands out a PosixFile that takes its bytes through write and is finished by
 * commit; destroying it uncommitted removes what was created. A PosixFile borrows its folder's
 * descriptor, so closeAll has to wait until the files are committed or destroyed.
 */
#include "platform/posix/PosixOutputFolders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/posix/WriteAll.h"

namespace callvane {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kNewFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// Asked after a failed open, because the error from opening a link with O_DIRECTORY and O_NOFOLLOW
// need not differ from that of a plain file.
bool IsLink(int dirFd, const std::string& name) {
  struct stat st {};
  return fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// A local date-time as seconds since the epoch; false when the platform cannot say.
bool ToEpoch(const LocalDateTime& local, std::time_t& out) {
  // tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
  std::tm tm{};
  tm.tm_year = local.year - 1900;
  tm.tm_mon = local.month - 1;
  tm.tm_mday = local.day;
  tm.tm_hour = local.hour;
  tm.tm_min = local.minute;
  tm.tm_sec = local.second;
  // A negative value has mktime work out whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  // mktime's -1 is also a real time, one second before the epoch; errno, cleared first, tells the
  // two apart.
  errno = 0;
  out = std::mktime(&tm);
  return !(out == static_cast<std::time_t>(-1) && errno != 0);
}

class PosixFile : public OutputFolders::File {
 public:
  // `temporary` empty: the file was created under its final name.
  PosixFile(int dirFd, int fd, std::string name, std::string temporary)
      : dirFd_(dirFd), fd_(fd), name_(std::move(name)), temporary_(std::move(temporary)) {}
  ~PosixFile() override { discard(); }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  bool write(std::span<const std::uint8_t> bytes) override {
    if (!WriteAll(fd_, bytes.data(), bytes.size())) return false;
    written_ += bytes.size();
    return true;
  }

  bool commit(std::uint64_t size, const LocalDateTime& modified) override {
    // A size other than the bytes written cuts the file or extends it with zeros: 10 written and
    // size 12 gives two zero bytes at the end.
    bool ok = size == written_ || ftruncate(fd_, static_cast<off_t>(size)) == 0;
    std::time_t t = 0;
    // The time is set after the last write, which would otherwise change it again. A date that
    // cannot be converted leaves the time alone and does not fail the commit.
    if (ok && ToEpoch(modified, t)) {
      struct timespec times[2]{};
      times[0].tv_nsec = UTIME_NOW;
      times[1].tv_sec = t;
      ok = futimens(fd_, times) == 0;
    }
    // close() is where some file systems report a write that did not make it.
    const int fd = fd_;
    // Cleared before close, so that a discard after a failure cannot close the same number twice.
    fd_ = -1;
    ok = close(fd) == 0 && ok;
    // Until this rename the old file keeps its name and content, so a failure in any step above
    // leaves it untouched.
    if (ok && !temporary_.empty()) ok = renameat(dirFd_, temporary_.c_str(), dirFd_, name_.c_str()) == 0;
    if (!ok) {
      discard();
      return false;
    }
    committed_ = true;
    return true;
  }

 private:
  // Runs from a failed commit and from the destructor; committed_ makes a second call do nothing.
  void discard() {
    if (committed_) return;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    unlinkat(dirFd_, (temporary_.empty() ? name_ : temporary_).c_str(), 0);
    committed_ = true;  // nothing left to remove
  }

  // Borrowed from PosixOutputFolders, not closed here.
  int dirFd_;
  int fd_;
  std::string name_;
  std::string temporary_;
  std::uint64_t written_ = 0;
  bool committed_ = false;
};

}  // namespace

PosixOutputFolders::~PosixOutputFolders() {
  closeAll();
}

OutputFolders::Folder PosixOutputFolders::remember(int fd) {
  fds_.push_back(fd);
  return static_cast<Folder>(fds_.size() - 1);
}

int PosixOutputFolders::fd(Folder folder) const {
  return folder >= 0 && static_cast<std::size_t>(folder) < fds_.size()
             ? fds_[static_cast<std::size_t>(folder)]
             : -1;
}

std::optional<OutputFolders::Folder> PosixOutputFolders::openRoot(const std::string& path) {
  // Without O_NOFOLLOW, unlike the folders below it: the root itself may be a link.
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  int fd = open(path.c_str(), flags);
  if (fd < 0 && errno == ENOENT) {
    // Each missing level in turn; a level that cannot be made shows up in the last open.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      // For "/a/b/c" the loop makes "/a" and "/a/b", and the call after it makes the last level.
      // Levels that exist simply fail with EEXIST.
      mkdir(path.substr(0, slash).c_str(), 0777);
    }
    mkdir(path.c_str(), 0777);
    fd = open(path.c_str(), flags);
  }
  if (fd < 0) return std::nullopt;
  return remember(fd);
}

OutputFolders::Result PosixOutputFolders::openFolder(Folder parent, const std::string& name, Folder& folder) {
  const int dirFd = fd(parent);
  // O_NOFOLLOW covers only the last part of a path, so a name containing a slash is refused.
  if (dirFd < 0 || name.empty() || name.find('/') != std::string::npos) return Result::kFailed;
  int sub = openat(dirFd, name.c_str(), kFolderFlags);
  if (sub < 0 && errno == ENOENT) {
    // Another process may make it between the two steps: then it is opened as found.
    if (mkdirat(dirFd, name.c_str(), 0777) != 0 && errno != EEXIST) return Result::kFailed;
    sub = openat(dirFd, name.c_str(), kFolderFlags);
  }
  if (sub < 0) return IsLink(dirFd, name) ? Result::kSymbolicLink : Result::kFailed;
  folder = remember(sub);
  return Result::kOk;
}

OutputFolders::Result PosixOutputFolders::createFile(Folder folder, const std::string& name,
                                                     std::unique_ptr<File>& file) {
  const int dirFd = fd(folder);
  if (dirFd < 0 || name.empty() || name.find('/') != std::string::npos) return Result::kFailed;
  int out = openat(dirFd, name.c_str(), kNewFileFlags, 0666);
  if (out >= 0) {
    file = std::make_unique<PosixFile>(dirFd, out, name, std::string());
    return Result::kOk;
  }
  if (errno != EEXIST) return Result::kFailed;

  // Something has the name already.
  struct stat st {};
  if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Result::kFailed;
  if (S_ISLNK(st.st_mode)) return Result::kSymbolicLink;
  if (S_ISDIR(st.st_mode)) return Result::kFailed;
  if (S_ISREG(st.st_mode)) {
    // A file that another program holds locked is left alone.
    const int old = openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (old < 0) return Result::kFailed;
    const bool locked = flock(old, LOCK_EX | LOCK_NB) != 0;
    close(old);
    if (locked) return Result::kFailed;
  }
  // The counter moves on with each try, so a leftover of the same name costs one attempt.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temporary =
        ".callvane-" + std::to_string(getpid()) + "-" + std::to_string(temporaryCounter_++) + ".part";
    out = openat(dirFd, temporary.c_str(), kNewFileFlags, 0666);
    if (out >= 0) {
      file = std::make_unique<PosixFile>(dirFd, out, name, std::move(temporary));
      return Result::kOk;
    }
    if (errno != EEXIST) return Result::kFailed;
  }
  return Result::kFailed;
}

// Folder numbers given out earlier are void after this; numbering starts again at 0.
void PosixOutputFolders::closeAll() {
  for (const int f : fds_) close(f);
  fds_.clear();
}

}  // namespace callvane
