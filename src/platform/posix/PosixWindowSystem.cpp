#include "platform/posix/PosixWindowSystem.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

namespace callvane {
namespace {

constexpr const char* kAtomsFile = "atoms";
constexpr const char* kSocketSuffix = ".sock";
constexpr const char* kTitleSuffix = ".win";
constexpr std::uint32_t kLastRegisteredMessage = 0xFFFF;
constexpr std::size_t kMaxAtomName = 255;
constexpr std::size_t kMaxTitle = 4096;
// Every name a number (16384 of them) fits in well under this.
constexpr std::size_t kMaxAtomsFile = 8u << 20;
// Messages received but not yet delivered (the UI thread may be blocked in a fetch); beyond
// this they are dropped and counted. Logger32 sends a few dozen per lookup.
constexpr std::uint64_t kMaxPendingDeliveries = 1024;
// Datagrams handed to the UI thread at one wake-up at most; a flood goes over in several.
constexpr std::size_t kMaxBatch = 64;
// Room for a datagram larger than the layout, so that its real size can be told.
constexpr std::size_t kReceiveBuffer = 256;
// How long a receiver leaves waiting messages to a busy loop that reads them too.
constexpr int kLeaveToLoopMs = 2;
// A receiver that cannot keep up makes a post fail rather than block the UI thread.
constexpr int kSendTimeoutSeconds = 2;

std::atomic<std::uint32_t> next_window_serial{1};

void PutLe(unsigned char* p, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint64_t GetLe(const unsigned char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return v;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return s;
}

bool MakeAddress(const std::filesystem::path& path, sockaddr_un& addr, socklen_t& len) {
  const std::string& s = path.native();
  if (s.size() >= sizeof(addr.sun_path)) return false;
  std::memset(&addr, 0, sizeof(addr));
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + s.size() + 1);
  return true;
}

// "<pid>.<serial>" to a handle; 0 when the name is not one.
WindowHandle ParseEntryName(const std::string& stem) {
  const auto dot = stem.find('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 >= stem.size()) return 0;
  std::uint64_t pid = 0, serial = 0;
  for (std::size_t i = 0; i < stem.size(); ++i) {
    if (i == dot) continue;
    const char c = stem[i];
    if (c < '0' || c > '9') return 0;
    std::uint64_t& part = i < dot ? pid : serial;
    part = part * 10 + static_cast<std::uint64_t>(c - '0');
    if (part > 0xFFFFFFFFu) return 0;
  }
  if (pid == 0 || serial == 0) return 0;
  return (pid << 32) | serial;
}

std::string EntryStem(WindowHandle hwnd) {
  return std::to_string(hwnd >> 32) + "." + std::to_string(hwnd & 0xFFFFFFFFu);
}

// Opens a file of the folder only when it is a regular file of this user: never through a
// link, never blocking on a FIFO or device. -1 otherwise.
int OpenOwnFile(const std::filesystem::path& path, int flags) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    return -1;
  }
  return fd;
}

// Up to limit + 1 bytes of an open file, so that a longer file can be told apart.
bool ReadBounded(int fd, std::size_t limit, std::string& out) {
  out.clear();
  char chunk[4096];
  while (out.size() <= limit) {
    const std::size_t want = std::min(sizeof(chunk), limit + 1 - out.size());
    const ssize_t n = read(fd, chunk, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    out.append(chunk, static_cast<std::size_t>(n));
  }
  return true;
}

// A window's title from its file; nothing for a file that is not a plain, short file of ours.
std::optional<std::string> ReadTitleFile(const std::filesystem::path& path) {
  const int fd = OpenOwnFile(path, O_RDONLY);
  if (fd < 0) return std::nullopt;
  std::string title;
  const bool ok = ReadBounded(fd, kMaxTitle, title);
  close(fd);
  if (!ok || title.size() > kMaxTitle) return std::nullopt;
  return title;
}

// A window's socket, held open by path (never through a link, only a socket of this user), and
// the address that reaches exactly that socket. fd is -1 when the file is not one; errno tells why.
struct SocketTarget {
  int fd = -1;
  sockaddr_un addr{};
  socklen_t len = 0;
  SocketTarget() = default;
  SocketTarget(const SocketTarget&) = delete;
  SocketTarget& operator=(const SocketTarget&) = delete;
  ~SocketTarget() {
    if (fd >= 0) close(fd);
  }
};

bool OpenSocketTarget(const std::filesystem::path& path, SocketTarget& target) {
  target.fd = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (target.fd < 0) return false;
  struct stat st {};
  if (fstat(target.fd, &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) {
    close(target.fd);
    target.fd = -1;
    errno = EPERM;
    return false;
  }
  // Through the descriptor: the file checked is the file reached, whatever the name means now.
  return MakeAddress("/proc/self/fd/" + std::to_string(target.fd), target.addr, target.len) ||
         MakeAddress(path, target.addr, target.len);
}

}  // namespace

void WireMessage::encode(unsigned char (&out)[kSize]) const {
  std::memset(out, 0, kSize);
  PutLe(out + 0, kMagic, 4);
  PutLe(out + 4, kVersion, 2);
  PutLe(out + 8, msg, 4);
  PutLe(out + 16, wParam, 8);
  PutLe(out + 24, static_cast<std::uint64_t>(lParam), 8);
}

bool WireMessage::decode(const unsigned char* data, std::size_t size, WireMessage& out, std::string& reason) {
  if (size != kSize) {
    reason = "wrong size " + std::to_string(size);
    return false;
  }
  if (GetLe(data, 4) != kMagic) {
    reason = "wrong magic";
    return false;
  }
  if (const auto version = GetLe(data + 4, 2); version != kVersion) {
    reason = "unknown version " + std::to_string(version);
    return false;
  }
  out.msg = static_cast<std::uint32_t>(GetLe(data + 8, 4));
  out.wParam = GetLe(data + 16, 8);
  out.lParam = static_cast<std::int64_t>(GetLe(data + 24, 8));
  return true;
}

// What the receiver threads and posted deliveries share with the window system. owner is
// touched on the UI thread only; it is cleared when the window system goes away.
struct PosixWindowSystem::Shared {
  PosixWindowSystem* owner = nullptr;
  std::atomic<std::uint64_t> dropped{0};
  std::atomic<std::uint64_t> pending{0};
  std::atomic<bool> report_pending{false};
  std::mutex reason_mutex;
  std::string last_reason;
};

struct PosixWindowSystem::PostTarget {
  WindowHandle hwnd = 0;
  SocketTarget socket;
  // Connected to the socket once, so that a post does not look its address up again.
  int connected = -1;
  PostTarget() = default;
  PostTarget(const PostTarget&) = delete;
  PostTarget& operator=(const PostTarget&) = delete;
  ~PostTarget() {
    if (connected >= 0) close(connected);
  }
};

namespace {
struct SocketReader;
}  // namespace

struct PosixWindowSystem::Window {
  std::string title;
  WindowProc proc;
  std::shared_ptr<SocketReader> reader;
  int fd = -1;
  int stop_read = -1;
  int stop_write = -1;
  std::thread receiver;
};

namespace {

// One window's receiver: every datagram is checked, then handed to the UI thread, all that
// are waiting at a wake-up together.
using DeliverFn = std::function<void(EventLoop&, WindowHandle, std::vector<WireMessage>&&)>;
using DropFn = std::function<void(EventLoop&, const std::string&)>;

// Room for one datagram and its ancillary data.
struct ReceiveSlot {
  unsigned char buffer[kReceiveBuffer];
  alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(ucred)) + 64];
};

// One received datagram checked: true when it is a message of this user, taken into message;
// otherwise it is dropped with its reason. Descriptors passed along are closed either way.
bool CheckReceived(EventLoop& loop, msghdr& header, std::size_t size, uid_t uid, const DropFn& drop,
                   WireMessage& message) {
  const ucred* cred = nullptr;
  ucred cred_copy{};
  for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
        c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
      std::memcpy(&cred_copy, CMSG_DATA(c), sizeof(ucred));
      cred = &cred_copy;
    } else if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
      // Descriptors are never wanted: close whatever arrived.
      const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < count; ++i) {
        int passed = -1;
        std::memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
        if (passed >= 0) close(passed);
      }
    }
  }
  if (cred == nullptr) {
    drop(loop, "no sender credentials");
    return false;
  }
  if (cred->uid != uid) {
    drop(loop, "sender of uid " + std::to_string(cred->uid));
    return false;
  }
  std::string reason;
  if (!WireMessage::decode(static_cast<const unsigned char*>(header.msg_iov->iov_base), size, message,
                           reason)) {
    drop(loop, reason);
    return false;
  }
  return true;
}

// Every datagram waiting on fd, up to one slot each, taken in one call and checked; the
// messages among them are appended to batch. The number of datagrams taken, or -1 when the
// socket cannot be read any more.
int ReceiveWaiting(EventLoop& loop, int fd, uid_t uid, const DropFn& drop, std::vector<ReceiveSlot>& slots,
                   std::vector<WireMessage>& batch) {
  std::vector<iovec> iov(slots.size());
  std::vector<mmsghdr> headers(slots.size());
  for (std::size_t i = 0; i < slots.size(); ++i) {
    iov[i] = {slots[i].buffer, sizeof(slots[i].buffer)};
    headers[i] = {};
    headers[i].msg_hdr.msg_iov = &iov[i];
    headers[i].msg_hdr.msg_iovlen = 1;
    headers[i].msg_hdr.msg_control = slots[i].control;
    headers[i].msg_hdr.msg_controllen = sizeof(slots[i].control);
  }
  // MSG_TRUNC: each length is the datagram's own, so an oversized one is told by its size.
  const int n = recvmmsg(fd, headers.data(), static_cast<unsigned>(headers.size()),
                         MSG_DONTWAIT | MSG_TRUNC | MSG_CMSG_CLOEXEC, nullptr);
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
  for (int i = 0; i < n; ++i) {
    WireMessage message;
    if (CheckReceived(loop, headers[i].msg_hdr, headers[i].msg_len, uid, drop, message))
      batch.push_back(message);
  }
  return n;
}

// A window's socket as read by its receiver thread and, while the UI thread waits idle, by the
// UI thread itself (one wake-up less per message). Each read and its hand-off to the loop happen
// under one lock, so messages reach the loop in the order they were sent whoever reads them.
struct SocketReader {
  EventLoop& loop;
  WindowHandle hwnd;
  int fd;
  uid_t uid;
  DeliverFn deliver;
  DropFn drop;
  std::mutex mutex;
  std::vector<ReceiveSlot> slots = std::vector<ReceiveSlot>(kMaxBatch);
  std::vector<WireMessage> batch;

  SocketReader(EventLoop& l, WindowHandle h, int socket_fd, DeliverFn d, DropFn dr)
      : loop(l), hwnd(h), fd(socket_fd), uid(geteuid()), deliver(std::move(d)), drop(std::move(dr)) {}

  // Everything waiting now goes to the loop as one hand-off (a call sign's characters and its
  // look-up request usually arrive together). The number of datagrams taken, -1 when the
  // socket cannot be read any more.
  int ReadWaiting() {
    std::lock_guard lock(mutex);
    const int taken = ReceiveWaiting(loop, fd, uid, drop, slots, batch);
    if (!batch.empty()) deliver(loop, hwnd, std::move(batch));
    batch.clear();
    return taken;
  }
};

// The receiver thread. Its wake-up on the socket is exclusive and registered after the loop's
// (where the loop watches it): it is woken only while the UI thread is busy, and then leaves
// the messages to the UI thread for a moment, as a busy spell is mostly short (the characters
// of a call sign arriving one by one). After that it takes them, and all that follow until the
// socket runs dry, so that senders are not held up while the UI thread is blocked.
void ReceiveLoop(std::shared_ptr<SocketReader> reader, int stop_fd, bool loop_reads_too) {
  const int ep = epoll_create1(EPOLL_CLOEXEC);
  if (ep < 0) return;
  epoll_event socket_event{};
  socket_event.events = EPOLLIN | EPOLLEXCLUSIVE;
  socket_event.data.fd = reader->fd;
  epoll_event stop_event{};
  stop_event.events = EPOLLIN;
  stop_event.data.fd = stop_fd;
  // A kernel without exclusive wake-ups (before 4.5) has the loop not watching either.
  bool watching = epoll_ctl(ep, EPOLL_CTL_ADD, reader->fd, &socket_event) == 0;
  if (!watching && errno == EINVAL) {
    socket_event.events = EPOLLIN;
    watching = epoll_ctl(ep, EPOLL_CTL_ADD, reader->fd, &socket_event) == 0;
  }
  if (!watching || epoll_ctl(ep, EPOLL_CTL_ADD, stop_fd, &stop_event) != 0) {
    close(ep);
    return;
  }
  bool draining = false;
  for (;;) {
    epoll_event events[2];
    const int n = epoll_wait(ep, events, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    bool stop = false, readable = false;
    for (int i = 0; i < n; ++i) {
      if (events[i].data.fd == stop_fd)
        stop = true;
      else if (events[i].events & EPOLLIN)
        readable = true;
      else
        stop = true;  // an error on the socket and nothing to read
    }
    if (!stop && readable && loop_reads_too && !draining) {
      pollfd stop_poll{stop_fd, POLLIN, 0};
      stop = poll(&stop_poll, 1, kLeaveToLoopMs) != 0;
    }
    if (stop) break;
    if (!readable) continue;
    const int taken = reader->ReadWaiting();
    if (taken < 0) break;
    draining = taken > 0;
  }
  close(ep);
}

}  // namespace

PosixWindowSystem::PosixWindowSystem(EventLoop& loop, std::filesystem::path folder)
    : loop_(loop), folder_(std::move(folder)), shared_(std::make_shared<Shared>()) {
  shared_->owner = this;
  send_fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (send_fd_ >= 0) {
    timeval timeout{kSendTimeoutSeconds, 0};
    setsockopt(send_fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
  }
}

PosixWindowSystem::~PosixWindowSystem() {
  std::vector<WindowHandle> handles;
  for (const auto& [h, w] : windows_) handles.push_back(h);
  for (WindowHandle h : handles) destroyWindow(h);
  if (send_fd_ >= 0) close(send_fd_);
  shared_->owner = nullptr;
}

std::uint64_t PosixWindowSystem::droppedCount() const {
  return shared_->dropped.load();
}

std::filesystem::path PosixWindowSystem::socketPath(WindowHandle hwnd) const {
  return folder_ / (EntryStem(hwnd) + kSocketSuffix);
}

std::filesystem::path PosixWindowSystem::titlePath(WindowHandle hwnd) const {
  return folder_ / (EntryStem(hwnd) + kTitleSuffix);
}

void PosixWindowSystem::removeEntry(WindowHandle hwnd) const {
  unlink(titlePath(hwnd).c_str());
  unlink(socketPath(hwnd).c_str());
}

std::uint32_t PosixWindowSystem::registerWindowMessage(const std::string& name) {
  if (name.empty() || name.size() > kMaxAtomName ||
      name.find_first_of(std::string("\n\r\0", 3)) != std::string::npos)
    return 0;
  const std::string key = Lower(name);
  if (auto it = atom_cache_.find(key); it != atom_cache_.end()) return it->second;

  if (folder_.empty()) {
    const auto number = static_cast<std::uint32_t>(kFirstRegisteredMessage + atom_cache_.size());
    if (number > kLastRegisteredMessage) {
      ReportTrouble("no window message numbers are left for \"" + name + "\"");
      return 0;
    }
    atom_cache_[key] = number;
    return number;
  }

  const std::filesystem::path path = folder_ / kAtomsFile;
  const int fd = OpenOwnFile(path, O_RDWR | O_CREAT);
  if (fd < 0) {
    ReportTrouble("the message name table " + path.string() + " is not a plain file of this user");
    return 0;
  }
  std::uint32_t number = 0;
  if (flock(fd, LOCK_EX) == 0) {
    std::string content;
    if (!ReadBounded(fd, kMaxAtomsFile, content) || content.size() > kMaxAtomsFile) {
      ReportTrouble("the message name table " + path.string() + " cannot be read whole");
      flock(fd, LOCK_UN);
      close(fd);
      return 0;
    }
    std::vector<bool> used(kLastRegisteredMessage - kFirstRegisteredMessage + 1, false);
    std::istringstream lines(content);
    std::string line;
    while (std::getline(lines, line)) {
      const auto space = line.find(' ');
      if (space == std::string::npos) continue;
      char* end = nullptr;
      const unsigned long value = std::strtoul(line.c_str(), &end, 10);
      if (end != line.c_str() + space || value < kFirstRegisteredMessage || value > kLastRegisteredMessage)
        continue;
      used[value - kFirstRegisteredMessage] = true;
      if (Lower(line.substr(space + 1)) == key) {
        number = static_cast<std::uint32_t>(value);
        break;
      }
    }
    // The lowest free number: a stray line with a high number cannot use the table up.
    const auto free = std::find(used.begin(), used.end(), false);
    if (number == 0 && free == used.end()) {
      ReportTrouble("no window message numbers are left in " + path.string() + " for \"" + name +
                    "\"; the link cannot work until that file is removed");
    } else if (number == 0) {
      const auto candidate = static_cast<std::uint32_t>(kFirstRegisteredMessage + (free - used.begin()));
      std::string entry = std::to_string(candidate) + " " + name + "\n";
      // A torn last line of an earlier writer must not swallow this one.
      if (!content.empty() && content.back() != '\n') entry.insert(entry.begin(), '\n');
      if (lseek(fd, 0, SEEK_END) >= 0 &&
          write(fd, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size()))
        number = candidate;
    }
    flock(fd, LOCK_UN);
  }
  close(fd);
  if (number != 0) atom_cache_[key] = number;
  return number;
}

WindowHandle PosixWindowSystem::createWindow(const std::string& title, WindowProc proc) {
  if (title.size() > kMaxTitle) return 0;
  const std::uint32_t serial = next_window_serial.fetch_add(1);
  const WindowHandle hwnd = (static_cast<WindowHandle>(getpid()) << 32) | serial;
  if (folder_.empty()) {
    auto local = std::make_unique<Window>();
    local->title = title;
    local->proc = std::move(proc);
    windows_.emplace(hwnd, std::move(local));
    return hwnd;
  }
  const std::filesystem::path sock = socketPath(hwnd);
  sockaddr_un addr{};
  socklen_t addr_len = 0;
  if (!MakeAddress(sock, addr, addr_len)) return 0;

  auto window = std::make_unique<Window>();
  window->title = title;
  window->proc = std::move(proc);
  window->fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (window->fd < 0) return 0;
  int stop[2];
  const auto fail = [&]() -> WindowHandle {
    close(window->fd);
    if (window->stop_read >= 0) close(window->stop_read);
    if (window->stop_write >= 0) close(window->stop_write);
    removeEntry(hwnd);
    return 0;
  };
  // A file left by an earlier process that had this pid.
  unlink(sock.c_str());
  const int on = 1;
  if (bind(window->fd, reinterpret_cast<const sockaddr*>(&addr), addr_len) != 0) return fail();
  if (chmod(sock.c_str(), 0600) != 0) return fail();
  if (setsockopt(window->fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof(on)) != 0) return fail();
  if (pipe2(stop, O_CLOEXEC) != 0) return fail();
  window->stop_read = stop[0];
  window->stop_write = stop[1];

  // The title appears last, when the socket already takes messages; rename makes it whole at once.
  const std::filesystem::path title_file = titlePath(hwnd);
  const std::filesystem::path temp = title_file.native() + ".tmp";
  unlink(temp.c_str());
  const int title_fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (title_fd < 0) return fail();
  const bool written = write(title_fd, title.data(), title.size()) == static_cast<ssize_t>(title.size());
  if (close(title_fd) != 0 || !written || rename(temp.c_str(), title_file.c_str()) != 0) {
    unlink(temp.c_str());
    return fail();
  }

  std::shared_ptr<Shared> shared = shared_;
  auto drop = [shared](EventLoop& loop, const std::string& reason) {
    shared->dropped.fetch_add(1);
    {
      std::lock_guard<std::mutex> lock(shared->reason_mutex);
      shared->last_reason = reason;
    }
    // One report waits in the loop at a time, so a flood cannot grow the queue.
    if (shared->report_pending.exchange(true)) return;
    loop.post([shared] {
      shared->report_pending = false;
      std::string last;
      {
        std::lock_guard<std::mutex> lock(shared->reason_mutex);
        last = shared->last_reason;
      }
      if (shared->owner != nullptr && shared->owner->onDropped)
        shared->owner->onDropped(last, shared->dropped.load());
    });
  };
  auto deliver = [shared, drop](EventLoop& loop, WindowHandle h, std::vector<WireMessage>&& batch) {
    // While the UI thread is blocked, messages wait in its queue: only so many.
    std::size_t taken = 0;
    for (; taken < batch.size(); ++taken) {
      if (shared->pending.fetch_add(1) < kMaxPendingDeliveries) continue;
      shared->pending.fetch_sub(1);
      for (std::size_t i = taken; i < batch.size(); ++i)
        drop(loop, "more than " + std::to_string(kMaxPendingDeliveries) + " messages waiting");
      break;
    }
    batch.resize(taken);
    if (batch.empty()) return;
    loop.post([shared, h, batch = std::move(batch)] {
      for (const WireMessage& m : batch) {
        shared->pending.fetch_sub(1);
        if (shared->owner != nullptr)
          shared->owner->sendMessage(h, m.msg, static_cast<std::uintptr_t>(m.wParam),
                                     static_cast<std::intptr_t>(m.lParam));
      }
    });
  };
  window->reader = std::make_shared<SocketReader>(loop_, hwnd, window->fd, DeliverFn(deliver), DropFn(drop));
  // The loop's watch first: its exclusive wake-up then comes before the receiver's.
  const bool watched = loop_.watchReadable(window->fd, [reader = window->reader] {
    if (reader->ReadWaiting() < 0) reader->loop.unwatch(reader->fd);
  });
  window->receiver = std::thread(ReceiveLoop, window->reader, window->stop_read, watched);
  windows_.emplace(hwnd, std::move(window));
  return hwnd;
}

void PosixWindowSystem::destroyWindow(WindowHandle hwnd) {
  auto it = windows_.find(hwnd);
  if (it == windows_.end()) return;
  Window& w = *it->second;
  if (w.fd < 0) {
    windows_.erase(it);
    return;
  }
  unlink(titlePath(hwnd).c_str());
  const char stop = 1;
  if (write(w.stop_write, &stop, 1) < 0) {
    // The pipe is ours and empty: a failed write leaves the thread blocked, so close instead.
    close(w.stop_write);
    w.stop_write = -1;
  }
  loop_.unwatch(w.fd);  // nothing where the loop does not watch
  if (w.receiver.joinable()) w.receiver.join();
  close(w.fd);
  close(w.stop_read);
  if (w.stop_write >= 0) close(w.stop_write);
  unlink(socketPath(hwnd).c_str());
  windows_.erase(it);
}

WindowHandle PosixWindowSystem::findWindow(const std::string& title) {
  std::vector<WindowHandle> candidates;
  if (folder_.empty()) {
    for (const auto& [h, w] : windows_)
      if (w->title == title) return h;
    return 0;
  }
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
    const std::string name = entry.path().filename().string();
    const std::string suffix = kTitleSuffix;
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    const WindowHandle h = ParseEntryName(name.substr(0, name.size() - suffix.size()));
    if (h != 0) candidates.push_back(h);
  }
  std::sort(candidates.begin(), candidates.end());
  for (WindowHandle h : candidates) {
    if (windows_.count(h) != 0) {
      if (windows_[h]->title == title) return h;
      continue;
    }
    const std::optional<std::string> found = ReadTitleFile(titlePath(h));
    if (!found || *found != title) continue;
    // A socket nobody listens on belongs to a process that ended without cleaning up.
    SocketTarget target;
    if (!OpenSocketTarget(socketPath(h), target)) {
      if (errno == ENOENT) removeEntry(h);
      continue;
    }
    const int probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) continue;
    const int rc = connect(probe, reinterpret_cast<const sockaddr*>(&target.addr), target.len);
    const int err = errno;
    close(probe);
    if (rc == 0) return h;
    if (err == ECONNREFUSED) removeEntry(h);
  }
  return 0;
}

bool PosixWindowSystem::postMessage(WindowHandle hwnd, std::uint32_t msg, std::uintptr_t wParam,
                                    std::intptr_t lParam) {
  if (windows_.count(hwnd) != 0) {
    std::shared_ptr<Shared> shared = shared_;
    loop_.post([shared, hwnd, msg, wParam, lParam] {
      if (shared->owner != nullptr) shared->owner->sendMessage(hwnd, msg, wParam, lParam);
    });
    return true;
  }
  if (hwnd == 0 || send_fd_ < 0 || folder_.empty()) return false;
  // The descriptor keeps reaching the socket it was checked as, whatever takes its name later;
  // a window that closed refuses the datagram and is forgotten below.
  if (!last_target_ || last_target_->hwnd != hwnd) {
    auto opened = std::make_unique<PostTarget>();
    if (!OpenSocketTarget(socketPath(hwnd), opened->socket)) return false;
    opened->hwnd = hwnd;
    opened->connected = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const timeval timeout{kSendTimeoutSeconds, 0};
    const SocketTarget& to = opened->socket;
    if (opened->connected >= 0 &&
        (setsockopt(opened->connected, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout)) != 0 ||
         connect(opened->connected, reinterpret_cast<const sockaddr*>(&to.addr), to.len) != 0)) {
      close(opened->connected);
      opened->connected = -1;  // each post gives the address instead
    }
    last_target_ = std::move(opened);
  }
  const SocketTarget& target = last_target_->socket;
  WireMessage message;
  message.msg = msg;
  message.wParam = wParam;
  message.lParam = lParam;
  unsigned char datagram[WireMessage::kSize];
  message.encode(datagram);
  ssize_t sent;
  do {
    sent = last_target_->connected >= 0
               ? send(last_target_->connected, datagram, sizeof(datagram), MSG_NOSIGNAL)
               : sendto(send_fd_, datagram, sizeof(datagram), MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(&target.addr), target.len);
  } while (sent < 0 && errno == EINTR);
  if (sent == static_cast<ssize_t>(sizeof(datagram))) return true;
  const int err = errno;
  last_target_.reset();
  if (err == ECONNREFUSED) removeEntry(hwnd);
  return false;
}

std::intptr_t PosixWindowSystem::sendMessage(WindowHandle hwnd, std::uint32_t msg, std::uintptr_t wParam,
                                             std::intptr_t lParam) {
  auto it = windows_.find(hwnd);
  if (it == windows_.end() || !it->second->proc) return 0;
  const WindowProc proc = it->second->proc;  // the procedure may replace itself
  return proc(hwnd, msg, wParam, lParam);
}

WindowProc PosixWindowSystem::setWindowProc(WindowHandle hwnd, WindowProc proc) {
  auto it = windows_.find(hwnd);
  if (it == windows_.end()) return {};
  std::swap(it->second->proc, proc);
  return proc;
}

void PosixWindowSystem::ReportTrouble(const std::string& what) {
  if (!told_.insert(what).second) return;
  if (onTrouble) onTrouble(what);
}

bool PosixWindowSystem::setForegroundWindow(WindowHandle) {
  return false;
}

}  // namespace callvane
