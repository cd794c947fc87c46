#include "platform/posix/PosixMappedFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>

namespace callvane {
namespace {

// Views the SIGBUS handler may repair. Slots are claimed and read lock-free, since the
// handler can run at any time.
struct GuardSlot {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> faulted{false};
  std::atomic<bool> used{false};
};
constexpr std::size_t kGuardSlots = 64;
std::array<GuardSlot, kGuardSlots> g_slots;
struct sigaction g_previous;
long g_pageSize = 4096;

void OnSigbus(int sig, siginfo_t* info, void* context) {
  const auto addr = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (auto& slot : g_slots) {
    if (!slot.used.load(std::memory_order_acquire)) continue;
    if (addr < slot.begin.load(std::memory_order_acquire) ||
        addr >= slot.end.load(std::memory_order_acquire)) {
      continue;
    }
    void* page = reinterpret_cast<void*>(addr & ~static_cast<std::uintptr_t>(g_pageSize - 1));
    // A private zero page over the lost one; the faulting access is then retried.
    if (mmap(page, static_cast<std::size_t>(g_pageSize), PROT_READ | PROT_WRITE,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      slot.faulted.store(true, std::memory_order_release);
      return;
    }
    break;
  }
  // Not ours: let the previous disposition deal with it.
  if (g_previous.sa_flags & SA_SIGINFO) {
    if (g_previous.sa_sigaction != nullptr) return g_previous.sa_sigaction(sig, info, context);
  } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
    return g_previous.sa_handler(sig);
  }
  signal(SIGBUS, SIG_DFL);  // returning re-runs the access, which now ends the process
}

void InstallGuard() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_pageSize = sysconf(_SC_PAGESIZE);
    struct sigaction action {};
    action.sa_sigaction = OnSigbus;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &g_previous);
  });
}

GuardSlot* ClaimSlot() {
  for (auto& slot : g_slots) {
    bool expected = false;
    if (slot.used.compare_exchange_strong(expected, true)) return &slot;
  }
  return nullptr;
}

class PosixMapping : public MappedFile::Mapping {
 public:
  PosixMapping(int fd, bool writable, GuardSlot* slot) : fd_(fd), writable_(writable), slot_(slot) {}
  ~PosixMapping() override {
    unmap();
    close(fd_);
    if (slot_ != nullptr) slot_->used.store(false, std::memory_order_release);
  }
  PosixMapping(const PosixMapping&) = delete;
  PosixMapping& operator=(const PosixMapping&) = delete;

  std::uint64_t size() const override {
    struct stat st {};
    if (fstat(fd_, &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
  }

  std::optional<std::span<std::uint8_t>> map(std::uint64_t offset, std::uint64_t length) override {
    // Checked against the length now, so a file that shrank since it was opened fails here
    // rather than faulting later.
    const std::uint64_t fileSize = size();
    if (offset > fileSize || length > fileSize - offset) return std::nullopt;
    if (length == 0) return std::span<std::uint8_t>();
    if (view_ == nullptr || offset < viewStart_ || offset + length > viewStart_ + viewLength_) {
      unmap();
      const std::uint64_t start = offset - offset % MappedFile::kViewAlignment;
      const std::uint64_t viewLength = fileSize - start;
      if (viewLength > SIZE_MAX) return std::nullopt;
      const int prot = writable_ ? PROT_READ | PROT_WRITE : PROT_READ;
      void* p = mmap(nullptr, static_cast<std::size_t>(viewLength), prot, MAP_SHARED, fd_,
                     static_cast<off_t>(start));
      if (p == MAP_FAILED) return std::nullopt;
      if (!writable_) madvise(p, static_cast<std::size_t>(viewLength), MADV_WILLNEED);
      view_ = static_cast<std::uint8_t*>(p);
      viewStart_ = start;
      viewLength_ = viewLength;
      if (slot_ != nullptr) {
        slot_->begin.store(reinterpret_cast<std::uintptr_t>(view_), std::memory_order_release);
        slot_->end.store(reinterpret_cast<std::uintptr_t>(view_) + viewLength, std::memory_order_release);
      }
    }
    return std::span<std::uint8_t>(view_ + (offset - viewStart_), static_cast<std::size_t>(length));
  }

  bool faulted() const override { return slot_ != nullptr && slot_->faulted.load(std::memory_order_acquire); }

 private:
  void unmap() {
    if (view_ == nullptr) return;
    if (slot_ != nullptr) {
      slot_->end.store(0, std::memory_order_release);
      slot_->begin.store(0, std::memory_order_release);
    }
    munmap(view_, static_cast<std::size_t>(viewLength_));
    view_ = nullptr;
  }

  int fd_;
  bool writable_;
  GuardSlot* slot_;  // null when all guard slots are taken: then faults are not caught
  std::uint8_t* view_ = nullptr;
  std::uint64_t viewStart_ = 0;
  std::uint64_t viewLength_ = 0;
};

std::unique_ptr<MappedFile::Mapping> MakeMapping(int fd, bool writable) {
  InstallGuard();
  GuardSlot* slot = ClaimSlot();
  if (slot != nullptr) slot->faulted.store(false, std::memory_order_release);
  return std::make_unique<PosixMapping>(fd, writable, slot);
}

bool IsRegularFile(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::unique_ptr<MappedFile::Mapping> PosixMappedFile::openReadOnly(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (!IsRegularFile(fd)) {
    close(fd);
    return nullptr;
  }
  return MakeMapping(fd, false);
}

std::unique_ptr<MappedFile::Mapping> PosixMappedFile::create(const std::string& path, std::uint64_t size) {
  // Not O_TRUNC: a file that another program holds locked must be left as it is.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  if (!IsRegularFile(fd) || flock(fd, LOCK_EX | LOCK_NB) != 0 || ftruncate(fd, 0) != 0 ||
      ftruncate(fd, static_cast<off_t>(size)) != 0) {
    close(fd);
    return nullptr;
  }
  return MakeMapping(fd, true);
}

bool PosixMappedFile::exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

bool PosixMappedFile::isSymbolicLink(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool PosixMappedFile::createFolder(const std::string& path) {
  return mkdir(path.c_str(), 0777) == 0;
}

bool PosixMappedFile::setFileTimes(const std::string& path, const LocalDateTime& modified) {
  std::tm tm{};
  tm.tm_year = modified.year - 1900;
  tm.tm_mon = modified.month - 1;
  tm.tm_mday = modified.day;
  tm.tm_hour = modified.hour;
  tm.tm_min = modified.minute;
  tm.tm_sec = modified.second;
  tm.tm_isdst = -1;
  errno = 0;
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1) && errno != 0) return false;
  struct timespec times[2]{};
  times[0].tv_nsec = UTIME_NOW;
  times[1].tv_sec = t;
  return utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace callvane
