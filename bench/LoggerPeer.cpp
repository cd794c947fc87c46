/*
 * Plays the logger's side of a callsign lookup over Unix datagram sockets and times the answer.
 * The constructor binds a socket in the shared folder, publishes a window title beside it and
 * obtains two message numbers from the folder's "atoms" file. Lookup then posts the call character
 * by character, posts the request and waits for the notice. Post searches for the other side when
 * needed and keeps its address in callvane_; a callvane_len_ of 0 means none is known. The
 * constructor throws on failure, while later calls return false or a zero duration.
 */
#include "LoggerPeer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace callvane::bench {
namespace {

// Both ends are included, 16384 numbers in all. 0 lies outside the range, so Register can return
// it for failure.
constexpr std::uint32_t kFirstNumber = 0xC000;
constexpr std::uint32_t kLastNumber = 0xFFFF;
// Layout, little-endian: a 4-byte mark at 0, the value 1 in 2 bytes at 4, the message number in 4
// bytes at 8, wParam at 16 and lParam at 24, 8 bytes each. Post leaves the gaps zero. AwaitNotice
// reads the same offsets.
constexpr std::size_t kDatagram = 32;
constexpr std::size_t kMaxTitle = 4096;
constexpr std::uint64_t kAppendCharacter = 1;
constexpr std::uint64_t kLookUp = 2;
constexpr std::uint64_t kLookupDone = 20;

// Changes ASCII letters only, so the result does not depend on the locale.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Lowest byte first, whatever the machine's own order: 0x1234 in two bytes becomes 34 12.
void Put(unsigned char* p, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint64_t Get(const unsigned char* p, int bytes) {
  std::uint64_t v = 0;
  // The cast must come before the shift: a plain byte would be promoted to int, too narrow for the
  // upper bytes.
  for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return v;
}

bool Address(const std::filesystem::path& path, sockaddr_un& addr, socklen_t& len) {
  const std::string& s = path.native();
  // An equal length is refused too, because the closing zero needs a place in sun_path.
  if (s.size() >= sizeof(addr.sun_path)) return false;
  std::memset(&addr, 0, sizeof(addr));
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + s.size() + 1);
  return true;
}

// A title file's text: only a plain file of ours, never through a link, at most 4096 bytes.
bool ReadTitle(const std::filesystem::path& path, std::string& title) {
  // O_NONBLOCK keeps open from waiting for a writer if the name is a FIFO; the S_ISREG test then
  // rejects it.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // The extra byte reveals a file that is too long: 4097 bytes read means refusal, 4096 is still
  // accepted.
  char buffer[kMaxTitle + 1];
  ssize_t n = -1;
  // Checks the open descriptor, not the path, so the file examined is the one that is read.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid())
    n = read(fd, buffer, sizeof(buffer));
  close(fd);
  if (n < 0 || static_cast<std::size_t>(n) > kMaxTitle) return false;
  title.assign(buffer, static_cast<std::size_t>(n));
  return true;
}

}  // namespace

// The socket is bound before the title appears, so whoever finds the title finds a socket behind
// it.
LoggerPeer::LoggerPeer(std::filesystem::path folder) : folder_(std::move(folder)) {
  const std::string stem = std::to_string(getpid()) + ".1";
  socket_path_ = folder_ / (stem + ".sock");
  title_path_ = folder_ / (stem + ".win");
  sockaddr_un own{};
  socklen_t own_len = 0;
  fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0 || !Address(socket_path_, own, own_len)) throw std::runtime_error("no socket");
  // bind fails if the name exists, as it may after an earlier process with the same pid.
  unlink(socket_path_.c_str());
  if (bind(fd_, reinterpret_cast<const sockaddr*>(&own), own_len) != 0 ||
      chmod(socket_path_.c_str(), 0600) != 0)
    throw std::runtime_error("cannot bind " + socket_path_.string());
  // The title under a temporary name, then renamed: a finder never reads half of it.
  const std::filesystem::path temp = title_path_.native() + ".tmp";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  const std::string title = "Logger32";
  const bool written = fd >= 0 && write(fd, title.data(), title.size()) == static_cast<ssize_t>(title.size());
  if (fd >= 0) close(fd);
  if (!written || rename(temp.c_str(), title_path_.c_str()) != 0)
    throw std::runtime_error("cannot write " + title_path_.string());
  request_message_ = Register("InternetCallsignLookup");
  notice_message_ = Register("Logger32 1");
  if (request_message_ == 0 || notice_message_ == 0) throw std::runtime_error("no message numbers");
}

// Takes the title away first, so that finders stop choosing this window before its socket goes.
LoggerPeer::~LoggerPeer() {
  unlink(title_path_.c_str());
  unlink(socket_path_.c_str());
  if (fd_ >= 0) close(fd_);
}

// Returns the number listed for a name, ignoring case, or appends a new one. In an empty file the
// first name gets 49152 and the next 49153. Processes sharing the folder thus agree on numbers.
std::uint32_t LoggerPeer::Register(const std::string& name) {
  const std::filesystem::path path = folder_ / "atoms";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  std::uint32_t number = 0;
  // The lock spans reading and appending; otherwise two processes could take the same free number.
  if (flock(fd, LOCK_EX) == 0) {
    std::string content;
    char chunk[4096];
    for (ssize_t n; (n = read(fd, chunk, sizeof(chunk))) > 0;)
      content.append(chunk, static_cast<std::size_t>(n));
    std::vector<bool> used(kLastNumber - kFirstNumber + 1, false);
    std::istringstream lines(content);
    for (std::string line; std::getline(lines, line);) {
      const auto space = line.find(' ');
      if (space == std::string::npos) continue;
      const unsigned long value = std::strtoul(line.c_str(), nullptr, 10);
      if (value < kFirstNumber || value > kLastNumber) continue;
      used[value - kFirstNumber] = true;
      // The name is everything after the first space, so "Logger32 1" stays whole.
      if (Lower(line.substr(space + 1)) == Lower(name)) number = static_cast<std::uint32_t>(value);
    }
    // The lowest unused number, which may fill a gap in the list.
    const auto free = std::find(used.begin(), used.end(), false);
    if (number == 0 && free != used.end()) {
      number = static_cast<std::uint32_t>(kFirstNumber + (free - used.begin()));
      std::string entry = std::to_string(number) + " " + name + "\n";
      // Without this, the entry would join an unfinished last line.
      if (!content.empty() && content.back() != '\n') entry.insert(entry.begin(), '\n');
      if (lseek(fd, 0, SEEK_END) < 0 ||
          write(fd, entry.data(), entry.size()) != static_cast<ssize_t>(entry.size()))
        number = 0;
    }
    flock(fd, LOCK_UN);
  }
  close(fd);
  return number;
}

// Looks for a title file with the right text and a socket of the same stem. On success callvane_
// and callvane_len_ hold its address.
bool LoggerPeer::FindCallvane() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
    const std::filesystem::path& path = entry.path();
    std::string title;
    if (path.extension() != ".win" || !ReadTitle(path, title) || title != "InternetCallsignLookup") continue;
    std::filesystem::path sock = path;
    sock.replace_extension(".sock");
    struct stat st {};
    if (lstat(sock.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) continue;
    if (!Address(sock, callvane_, callvane_len_)) continue;
    // Connecting a datagram socket sends nothing, but fails when no process holds the other end,
    // which weeds out socket files left behind.
    const int probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const bool listening =
        probe >= 0 && connect(probe, reinterpret_cast<const sockaddr*>(&callvane_), callvane_len_) == 0;
    if (probe >= 0) close(probe);
    if (listening) return true;
  }
  // Address may have stored the length of a candidate that then failed the probe.
  callvane_len_ = 0;
  return false;
}

bool LoggerPeer::Post(std::uint64_t wParam, std::int64_t lParam) {
  unsigned char datagram[kDatagram] = {};
  Put(datagram, 0x4D575643, 4);  // "CVWM"
  Put(datagram + 4, 1, 2);
  Put(datagram + 8, request_message_, 4);
  Put(datagram + 16, wParam, 8);
  Put(datagram + 24, static_cast<std::uint64_t>(lParam), 8);
  // The first attempt may use the address of a window that has since closed; the second follows a
  // new search.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (callvane_len_ == 0 && !FindCallvane()) return false;
    if (sendto(fd_, datagram, sizeof(datagram), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&callvane_),
               callvane_len_) == static_cast<ssize_t>(sizeof(datagram)))
      return true;
    callvane_len_ = 0;  // gone: look for the window again
  }
  return false;
}

bool LoggerPeer::AwaitNotice(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    // The cast rounds down, so 0.4 ms left becomes 0 and poll would spin; adding 1 makes it wait.
    // After a timeout or an interruption the deadline is checked again.
    if (poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
    // Larger than a valid datagram, so an overlong one shows a wrong length instead of being cut
    // to 32 bytes.
    unsigned char datagram[64];
    const ssize_t n = recv(fd_, datagram, sizeof(datagram), MSG_DONTWAIT);
    if (n != static_cast<ssize_t>(kDatagram) || Get(datagram, 4) != 0x4D575643 || Get(datagram + 4, 2) != 1)
      continue;
    if (Get(datagram + 8, 4) == notice_message_ && Get(datagram + 16, 8) == kLookupDone) return true;
  }
}

// The time runs from before the first post to the notice, and the timeout counts from the same
// start. "K1ABC" takes six datagrams: five characters and the request. Zero means failure or
// timeout.
std::chrono::nanoseconds LoggerPeer::Lookup(std::string_view call, std::chrono::milliseconds timeout) {
  const auto start = std::chrono::steady_clock::now();
  for (const char c : call)
    if (!Post(kAppendCharacter, static_cast<unsigned char>(c))) return {};
  if (!Post(kLookUp, 0) || !AwaitNotice(start + timeout)) return {};
  return std::chrono::steady_clock::now() - start;
}

}  // namespace callvane::bench
