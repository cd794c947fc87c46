// callvane-lookup: the Logger32 side of the link, as a command. Sends a call sign to the
// running Callvane the way Logger32 does, waits for the "Logger32 1" notice and prints the
// record Callvane wrote to Lookup.dat.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/ExitStatus.h"
#include "link/LookupAsker.h"
#include "platform/headless/HeadlessEventLoop.h"
#include "platform/posix/PosixWindowSystem.h"
#include "platform/posix/RuntimeDir.h"

namespace {

using callvane::LookupAskerPlatform;

// A non-blocking flock has no deadline of its own, so holdLink sleeps this long between tries.
constexpr auto kLockPoll = std::chrono::milliseconds(20);
constexpr const char* kLockName = "lookup.lock";

// One integer of nanoseconds, so that two times compare with a plain "<": 2 s and 5 ns become
// 2000000005.
LookupAskerPlatform::Stamp StampOf(const timespec& t) {
  return static_cast<LookupAskerPlatform::Stamp>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Messages over the user's runtime folder; Lookup.dat read from the answering process's
// current directory.
class PosixAsker : public LookupAskerPlatform {
 public:
  std::string callvaneName() const override { return "callvane"; }

  // An empty answer means the link can be used. Ask this first: holdLink and windows dereference
  // folder_ without checking it.
  std::string unreachable() override {
    if (!folder_) return "no private runtime folder, so no Callvane window can be reached";
    return "";
  }

  // The link has one asker at a time: an exclusive lock on a file of the link folder, held
  // for the whole request.
  std::shared_ptr<void> holdLink(std::chrono::steady_clock::time_point deadline, std::string& why) override {
    const std::filesystem::path path = *folder_ / kLockName;
    // O_NOFOLLOW makes a symbolic link at this name fail to open, and fstat then examines the file
    // actually opened, not whatever the path names by then.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
      why = path.string() + " is not a plain file of this user";
      if (fd >= 0) close(fd);
      return nullptr;
    }
    // A lock held elsewhere or an interrupting signal leads to another try; other errors end the
    // wait. The deadline is looked at after a failed try, so even a deadline already past gets one
    // attempt.
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) {
        why = "cannot lock " + path.string() + ": " + std::strerror(errno);
        close(fd);
        return nullptr;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        why = "another callvane-lookup kept the link busy";
        close(fd);
        return nullptr;
      }
      std::this_thread::sleep_for(kLockPoll);
    }
    // The lock lasts as long as the descriptor, so the caller holds the link by keeping this
    // pointer; dropping the last copy closes the descriptor and lets the next asker in. The file
    // stays on disk, because removing it could leave two askers holding locks on two different
    // files of the same name.
    return std::shared_ptr<void>(new int(fd), [](void* p) {
      auto* held = static_cast<int*>(p);
      close(*held);
      delete held;
    });
  }

  callvane::EventLoop& loop() override { return loop_; }
  callvane::WindowSystem& windows() override {
    // Made on first use, so that an asker without a runtime folder can still be constructed and
    // say why it cannot go on.
    if (!windows_) windows_ = std::make_unique<callvane::PosixWindowSystem>(loop_, *folder_);
    return *windows_;
  }

  // The clock the kernel stamps files with.
  Stamp now() const override {
    // A finer clock can run ahead of file stamps: asked at 10.003 by a fine clock, a record
    // written right afterwards could be stamped 10.000 and look older than the request.
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return StampOf(now);
  }

  // The window's handle carries the process id of the Callvane that answered.
  std::optional<std::filesystem::path> folderOf(callvane::WindowHandle callvane, std::string& why) override {
    // The process id is the upper 32 bits: a handle of (1234 << 32) + 7 gives 1234.
    const auto pid = static_cast<unsigned long>(callvane >> 32);
    std::filesystem::path folder = "/proc/" + std::to_string(pid) + "/cwd";
    // O_PATH only checks that the directory can be reached, without asking for read permission on
    // it. The path returned is still the /proc link, so it is resolved again when the record is
    // opened.
    const int probe = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (probe < 0) {
      why = "answered, but the current directory of Callvane (process " + std::to_string(pid) +
            ") cannot be seen: " + std::strerror(errno) + "; name it with --dir";
      return std::nullopt;
    }
    close(probe);
    return folder;
  }

  std::optional<std::string> readRecord(const std::filesystem::path& file, Stamp asked, std::size_t max_bytes,
                                        std::string& why) override {
    // O_NONBLOCK keeps the open from hanging when the name belongs to a pipe; the check for a
    // plain file follows.
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      why = "answered, but " + file.string() + " cannot be read: " + std::strerror(errno);
      return std::nullopt;
    }
    struct stat st {};
    std::string text;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      why = "answered, but " + file.string() + " is not a plain file";
    } else if (StampOf(st.st_mtim) < asked) {
      // A stamp equal to asked is accepted, since the coarse clock may not have ticked between the
      // request and the write.
      why = "answered, but " + file.string() + " is older than this request";
    } else {
      char chunk[4096];
      ssize_t n;
      // Reading stops soon after the limit is passed, so a huge file is never loaded whole: with a
      // limit of 5000, full chunks give 4096, then 8192, and the loop ends.
      while (text.size() <= max_bytes &&
             ((n = read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)))
        if (n > 0) text.append(chunk, static_cast<std::size_t>(n));
      if (text.size() > max_bytes) why = "answered, but " + file.string() + " is far too long for a record";
    }
    close(fd);
    // why doubles as the failure flag, so it must be empty on entry.
    if (!why.empty()) return std::nullopt;
    return text;
  }

 private:
  std::optional<std::filesystem::path> folder_ = callvane::UserRuntimeDir();
  // Declared before windows_, which refers to it, and therefore destroyed after it.
  callvane::HeadlessEventLoop loop_;
  std::unique_ptr<callvane::PosixWindowSystem> windows_;
};

}  // namespace

int main(int argc, char** argv) {
  try {
    PosixAsker platform;
    // The program name in argv[0] is left out; the result becomes the exit status.
    return callvane::RunLookupAsker(std::vector<std::string>(argv + 1, argv + argc), platform, std::cout,
                                    std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "callvane-lookup: " << e.what() << "\n";
    return callvane::kExitSoftware;
  }
}
