#include "platform/posix/PosixInstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/RuntimeDir.h"

namespace callvane {
namespace {

constexpr const char* kLockName = "instance.lock";
constexpr const char* kFolderLockName = ".callvane.lock";
// A file removed by its ending holder between our open and our lock is tried again, a few times.
constexpr int kAttempts = 5;

enum class Outcome { Held, Running, CannotTest, Retry };

Outcome TryLock(const std::filesystem::path& path, int& fd_out) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return Outcome::CannotTest;
  struct stat held {};
  if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
    close(fd);
    return Outcome::CannotTest;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return Outcome::Running;
  }
  // The lock counts only on the file the name still stands for.
  struct stat named {};
  if (stat(path.c_str(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
    close(fd);
    return Outcome::Retry;
  }
  fd_out = fd;
  return Outcome::Held;
}

}  // namespace

PosixInstanceLock::~PosixInstanceLock() {
  release();
}

void PosixInstanceLock::release() {
  if (fd_ < 0) return;
  // Removed while still locked, so a starting copy never locks a file that is going away
  // without noticing (it checks the name after locking).
  unlink(path_.c_str());
  close(fd_);
  fd_ = -1;
}

bool PosixInstanceLock::acquire(const std::string& program_folder) {
  release();
  const auto runtime = UserRuntimeDir();
  const std::filesystem::path path =
      runtime ? *runtime / kLockName : std::filesystem::path(program_folder) / kFolderLockName;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    int fd = -1;
    switch (TryLock(path, fd)) {
      case Outcome::Held:
        fd_ = fd;
        path_ = path;
        return true;
      case Outcome::Running:
        return false;
      case Outcome::CannotTest:
        return true;  // let this copy run rather than refuse every start
      case Outcome::Retry:
        break;
    }
  }
  return true;
}

}  // namespace callvane
