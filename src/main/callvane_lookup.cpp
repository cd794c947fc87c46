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
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/Version.h"
#include "link/ResultRecord.h"
#include "app/CommandLine.h"
#include "platform/CodePage.h"
#include "platform/headless/HeadlessEventLoop.h"
#include "platform/posix/PosixWindowSystem.h"
#include "platform/posix/RuntimeDir.h"

namespace {

constexpr const char* kUsage =
    "Usage: callvane-lookup [--timeout SECONDS] [--dir DIR] CALL\n"
    "       callvane-lookup --version | --help\n"
    "\n"
    "Asks the running Callvane to look up CALL, as Logger32 does, and prints the\n"
    "result record (one line of Lookup.dat) in UTF-8.\n"
    "\n"
    "  --timeout SECONDS  how long to wait for the answer, including the wait for\n"
    "                     another callvane-lookup to finish (default 60)\n"
    "  --dir DIR          read Lookup.dat from DIR (default: the current directory\n"
    "                     of the Callvane that answered)\n"
    "  --version          print the version and exit\n"
    "  --help             print this text and exit\n"
    "\n"
    "One request at a time: a second callvane-lookup waits for the first. A\n"
    "Lookup.dat older than the request is never printed.\n"
    "\n"
    "Options take their value as the next argument or after '=' (--timeout=5).\n"
    "Exit status: 0 answered, 2 no Callvane window, 3 no answer in time,\n"
    "1 the answer could not be read, 64 wrong usage.\n";

constexpr int kAnswered = 0;
constexpr int kFailed = 1;
constexpr int kNoCallvane = 2;
constexpr int kTimedOut = 3;
constexpr int kUsageError = 64;
constexpr unsigned long kMaxTimeoutSeconds = 24UL * 60 * 60;
// The one line of Lookup.dat is a few hundred bytes; anything this long is not one.
constexpr std::size_t kMaxRecordFile = 1u << 20;
constexpr auto kLockPoll = std::chrono::milliseconds(20);
constexpr const char* kLockName = "lookup.lock";

int UsageError(const std::string& message) {
  std::cerr << "callvane-lookup: " << message << "\nTry 'callvane-lookup --help'.\n";
  return kUsageError;
}

int Fail(int status, const std::string& reason) {
  std::cerr << "callvane-lookup: " << reason << "\n";
  return status;
}

// The clock the kernel stamps files with: a file written after this moment is never older.
timespec FileClockNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The link has one asker at a time: an exclusive lock on a file of the link folder, held for the
// whole request. -1 with the reason when it cannot be had by the deadline.
int LockTheLink(const std::filesystem::path& folder, std::chrono::steady_clock::time_point deadline,
                std::string& why) {
  const std::filesystem::path path = folder / kLockName;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    why = path.string() + " is not a plain file of this user";
    if (fd >= 0) close(fd);
    return -1;
  }
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      why = "cannot lock " + path.string() + ": " + std::strerror(errno);
      close(fd);
      return -1;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      why = "another callvane-lookup kept the link busy";
      close(fd);
      return -1;
    }
    std::this_thread::sleep_for(kLockPoll);
  }
  return fd;
}

// The record Callvane wrote for this request: a plain file, not older than the request.
std::optional<std::string> ReadRecord(const std::filesystem::path& file, const timespec& asked,
                                      std::string& why) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    why = "answered, but " + file.string() + " cannot be read: " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat st {};
  std::string text;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "answered, but " + file.string() + " is not a plain file";
  } else if (Before(st.st_mtim, asked)) {
    why = "answered, but " + file.string() + " is older than this request";
  } else {
    char chunk[4096];
    ssize_t n;
    while (text.size() <= kMaxRecordFile &&
           ((n = read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)))
      if (n > 0) text.append(chunk, static_cast<std::size_t>(n));
    if (text.size() > kMaxRecordFile)
      why = "answered, but " + file.string() + " is far too long for a record";
  }
  close(fd);
  if (!why.empty()) return std::nullopt;
  return text;
}

bool ParseSeconds(const std::string& text, unsigned long& seconds) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 6)
    return false;
  seconds = std::stoul(text);
  return seconds > 0 && seconds <= kMaxTimeoutSeconds;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace callvane;
  std::string error;
  const auto options =
      CommandLine::Parse(std::vector<std::string>(argv + 1, argv + argc),
                         {{"timeout", true}, {"dir", true}, {"version", false}, {"help", false}}, error);
  if (!options) return UsageError(error);
  if (options->has("help")) {
    std::cout << kUsage;
    return kAnswered;
  }
  if (options->has("version")) {
    std::cout << "callvane-lookup " << ProgramVersion() << "\n";
    return kAnswered;
  }
  if (options->operands().empty()) return UsageError("which call sign? (CALL is missing)");
  if (options->operands().size() > 1)
    return UsageError("unexpected argument '" + options->operands()[1] + "'");
  const std::string call = options->operands().front();
  unsigned long timeout_seconds = 60;
  if (const auto seconds = options->value("timeout"); seconds && !ParseSeconds(*seconds, timeout_seconds))
    return UsageError("--timeout wants whole seconds from 1 to 86400");
  std::optional<std::filesystem::path> dir;
  if (const auto named = options->value("dir")) dir = *named;

  const auto folder = UserRuntimeDir();
  if (!folder) return Fail(kNoCallvane, "no private runtime folder, so no Callvane window can be reached");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  std::string why;
  // Taken before this side's window exists: Callvane must never find a waiting asker's window.
  const int lock = LockTheLink(*folder, deadline, why);
  if (lock < 0) return Fail(kTimedOut, why);
  const int status = [&] {
    HeadlessEventLoop loop;
    PosixWindowSystem windows(loop, *folder);
    const std::uint32_t request = windows.registerWindowMessage("InternetCallsignLookup");
    const std::uint32_t done = windows.registerWindowMessage(ResultRecord::kLogger32Message);
    if (request == 0 || done == 0) return Fail(kFailed, "cannot register the link's message names");

    bool answered = false;
    const WindowHandle own =
        windows.createWindow(ResultRecord::kLogger32Title,
                             [&](WindowHandle, std::uint32_t msg, std::uintptr_t wParam, std::intptr_t) {
                               if (msg == done && wParam == ResultRecord::kLookupDoneWParam && !answered) {
                                 answered = true;
                                 loop.quit();
                               }
                               return std::intptr_t{0};
                             });
    if (own == 0) return Fail(kFailed, "cannot open the Logger32 window");

    const WindowHandle callvane = windows.findWindow("InternetCallsignLookup");
    if (callvane == 0) return Fail(kNoCallvane, "no Callvane window (is callvane running?)");
    // The window's handle carries the process id of the Callvane that will answer.
    const auto pid = static_cast<unsigned long>(callvane >> 32);
    const timespec asked = FileClockNow();
    for (unsigned char c : Utf8ToAnsi(call))
      if (!windows.postMessage(callvane, request, 1, c))
        return Fail(kNoCallvane, "the Callvane window went away");
    if (!windows.postMessage(callvane, request, 2, 0))
      return Fail(kNoCallvane, "the Callvane window went away");

    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    loop.startTimer(std::max(left, std::chrono::milliseconds(1)), [&] { loop.quit(); });
    loop.run();
    if (!answered) return Fail(kTimedOut, "no answer within " + std::to_string(timeout_seconds) + " s");

    std::filesystem::path folder_of_record;
    if (dir) {
      folder_of_record = *dir;
    } else {
      folder_of_record = "/proc/" + std::to_string(pid) + "/cwd";
      const int probe = open(folder_of_record.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (probe < 0)
        return Fail(kFailed, "answered, but the current directory of Callvane (process " +
                                 std::to_string(pid) + ") cannot be seen: " + std::strerror(errno) +
                                 "; name it with --dir");
      close(probe);
    }
    std::optional<std::string> line = ReadRecord(folder_of_record / ResultRecord::kFileName, asked, why);
    if (!line) return Fail(kFailed, why);
    if (const auto end = line->find("\r\n"); end != std::string::npos) line->resize(end);
    std::cout << AnsiToUtf8(*line) << "\n";
    return kAnswered;
  }();
  close(lock);
  return status;
}
