#include "platform/posix/PosixMappedFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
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
  PosixMapping(int fd, std::uint64_t size, GuardSlot* slot) : fd_(fd), size_(size), slot_(slot) {}
  ~PosixMapping() override {
    unmap();
    close(fd_);
    if (slot_ != nullptr) slot_->used.store(false, std::memory_order_release);
  }
  PosixMapping(const PosixMapping&) = delete;
  PosixMapping& operator=(const PosixMapping&) = delete;

  // Asked of the file again only once a page went missing: no stat call per view.
  std::uint64_t size() const override {
    if (!faulted()) return size_;
    struct stat st {};
    if (fstat(fd_, &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
  }

  std::optional<std::span<std::uint8_t>> map(std::uint64_t offset, std::uint64_t length) override {
    // A file that shrank is met by the SIGBUS guard; after that the length is asked anew, so
    // later views of the lost part fail here.
    const std::uint64_t fileSize = size();
    if (offset > fileSize || length > fileSize - offset) return std::nullopt;
    if (length == 0) return std::span<std::uint8_t>();
    if (view_ == nullptr || offset < viewStart_ || offset + length > viewStart_ + viewLength_) {
      unmap();
      const std::uint64_t start = offset - offset % MappedFile::kViewAlignment;
      const std::uint64_t viewLength = fileSize - start;
      if (viewLength > SIZE_MAX) return std::nullopt;
      void* p = mmap(nullptr, static_cast<std::size_t>(viewLength), PROT_READ, MAP_SHARED, fd_,
                     static_cast<off_t>(start));
      if (p == MAP_FAILED) return std::nullopt;
      madvise(p, static_cast<std::size_t>(viewLength), MADV_WILLNEED);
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
  std::uint64_t size_;
  GuardSlot* slot_;  // null when all guard slots are taken: then faults are not caught
  std::uint8_t* view_ = nullptr;
  std::uint64_t viewStart_ = 0;
  std::uint64_t viewLength_ = 0;
};

constexpr std::uint64_t kHugePage = std::uint64_t{2} << 20;

class ScratchMapping : public MappedFile::Mapping {
 public:
  ScratchMapping(void* base, std::size_t length, std::uint8_t* data, std::uint64_t size)
      : base_(base), length_(length), data_(data), size_(size) {}
  ~ScratchMapping() override { munmap(base_, length_); }
  ScratchMapping(const ScratchMapping&) = delete;
  ScratchMapping& operator=(const ScratchMapping&) = delete;

  std::uint64_t size() const override { return size_; }
  std::optional<std::span<std::uint8_t>> map(std::uint64_t offset, std::uint64_t length) override {
    if (offset > size_ || length > size_ - offset) return std::nullopt;
    return std::span<std::uint8_t>(data_ + offset, static_cast<std::size_t>(length));
  }
  bool faulted() const override { return false; }

 private:
  void* base_;
  std::size_t length_;
  std::uint8_t* data_;
  std::uint64_t size_;
};

std::unique_ptr<MappedFile::Mapping> MakeMapping(int fd, std::uint64_t size) {
  InstallGuard();
  GuardSlot* slot = ClaimSlot();
  if (slot != nullptr) slot->faulted.store(false, std::memory_order_release);
  return std::make_unique<PosixMapping>(fd, size, slot);
}

}  // namespace

std::unique_ptr<MappedFile::Mapping> PosixMappedFile::openReadOnly(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  return MakeMapping(fd, static_cast<std::uint64_t>(st.st_size));
}

std::unique_ptr<MappedFile::Mapping> PosixMappedFile::scratch(std::uint64_t size) {
  // A huge page more than asked, so that the data can start on a huge-page boundary: one
  // fault then commits 2 MB instead of 4 KB, which matters most in a virtual machine.
  if (size > SIZE_MAX - 2 * kHugePage) return nullptr;
  const std::size_t length = static_cast<std::size_t>(size + kHugePage);
  void* base =
      mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  const auto address = reinterpret_cast<std::uintptr_t>(base);
  auto* data = reinterpret_cast<std::uint8_t*>((address + kHugePage - 1) & ~(kHugePage - 1));
  if (size >= kHugePage) madvise(data, static_cast<std::size_t>(size), MADV_HUGEPAGE);
  return std::make_unique<ScratchMapping>(base, length, data, size);
}

}  // namespace callvane
