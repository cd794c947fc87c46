#include "platform/posix/PosixInstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/posix/RuntimeDir.h"

namespace callvane {
namespace {

// FNV-1a: a stable short name for a folder path.
std::string PathTag(const std::string& path) {
  std::uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : path) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  char buf[17];
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 15; i >= 0; --i) {
    buf[i] = kHex[h & 0xF];
    h >>= 4;
  }
  buf[16] = '\0';
  return buf;
}

}  // namespace

PosixInstanceLock::~PosixInstanceLock() {
  if (fd_ >= 0) close(fd_);
}

bool PosixInstanceLock::acquire(const std::string& program_folder) {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::weakly_canonical(program_folder, ec);
  if (ec) folder = program_folder;
  auto runtime = UserRuntimeDir();
  // Without a private runtime folder the lock lives in the program folder itself.
  const std::filesystem::path lock_path =
      runtime ? *runtime / ("instance-" + PathTag(folder.string()) + ".lock") : folder / ".callvane.lock";
  const int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return true;  // cannot test: let this copy run rather than refuse every start
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  return true;
}

}  // namespace callvane
