/*
 * Plays Logger32's side of the lookup link from the command line. The options are checked first;
 * then the link is held, a window with Logger32's title is opened, the call sign is posted byte by
 * byte, and an event loop runs until the notice or a timer ends it. Only after the notice is the
 * record file read, converted to UTF-8 and printed. One deadline, fixed before the wait for the
 * link, covers both waits.
 */
#include "link/LookupAsker.h"

#include <algorithm>

#include "app/CommandLine.h"
#include "app/Version.h"
#include "link/ResultRecord.h"
#include "platform/CodePage.h"
#include "platform/EventLoop.h"

namespace callvane {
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

// These values are spelled out in the usage text above and scripts may test them, so change both
// together.
constexpr int kAnswered = 0;
constexpr int kFailed = 1;
constexpr int kNoCallvane = 2;
constexpr int kTimedOut = 3;
constexpr int kUsageError = 64;
constexpr unsigned long kMaxTimeoutSeconds = 24UL * 60 * 60;
// The one line of Lookup.dat is a few hundred bytes; anything this long is not one.
constexpr std::size_t kMaxRecordFile = 1u << 20;

// The digit test refuses the signs and blanks that stoul would accept, and the limit of six
// characters keeps stoul from overflowing and throwing. So 86400 passes, 0 and 86401 do not, and
// 0000005 is refused for its length. seconds may already be overwritten when the result is false.
bool ParseSeconds(const std::string& text, unsigned long& seconds) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 6)
    return false;
  seconds = std::stoul(text);
  return seconds > 0 && seconds <= kMaxTimeoutSeconds;
}

// Holds references only: the platform and both streams must outlive it.
struct Asker {
  LookupAskerPlatform& platform;
  std::ostream& out;
  std::ostream& err;

  int usageError(const std::string& message) const {
    err << "callvane-lookup: " << message << "\nTry 'callvane-lookup --help'.\n";
    return kUsageError;
  }
  int fail(int status, const std::string& reason) const {
    err << "callvane-lookup: " << reason << "\n";
    return status;
  }

  // The request itself, once the link is held.
  int ask(const std::string& call, unsigned long timeout_seconds,
          const std::optional<std::filesystem::path>& dir, std::chrono::steady_clock::time_point deadline) {
    EventLoop& loop = platform.loop();
    WindowSystem& windows = platform.windows();
    const std::uint32_t request = windows.registerWindowMessage("InternetCallsignLookup");
    const std::uint32_t done = windows.registerWindowMessage(ResultRecord::kLogger32Message);
    if (request == 0 || done == 0) return fail(kFailed, "cannot register the link's message names");

    // The notice and the timer end the loop in the same way; this flag tells them apart
    // afterwards. The window's handler refers to it and to done and loop, so these must outlive
    // the window, which closer destroys before they go out of scope.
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
    if (own == 0) return fail(kFailed, "cannot open the Logger32 window");
    // Gone before the link is let go: Callvane must never find this window for the next asker.
    struct Closer {
      WindowSystem& windows;
      WindowHandle own;
      ~Closer() { windows.destroyWindow(own); }
    } closer{windows, own};

    const WindowHandle callvane = windows.findWindow("InternetCallsignLookup");
    if (callvane == 0)
      return fail(kNoCallvane, "no Callvane window (is " + platform.callvaneName() + " running?)");
    // Taken before the first character is posted, so a file written in answer cannot carry an
    // earlier stamp, while the file of a previous lookup is refused by readRecord.
    const LookupAskerPlatform::Stamp asked = platform.now();
    // One Windows-1252 byte goes in each message, with wParam 1; wParam 2 then asks for the
    // lookup. N0CALL makes seven posts: six characters, the first 0x4E, and the request. The bytes
    // are unsigned because one above 0x7F would otherwise arrive negative, and the receiving hook
    // drops negative values.
    for (unsigned char c : Utf8ToAnsi(call))
      if (!windows.postMessage(callvane, request, 1, c))
        return fail(kNoCallvane, "the Callvane window went away");
    if (!windows.postMessage(callvane, request, 2, 0))
      return fail(kNoCallvane, "the Callvane window went away");

    // Waiting for the link may have used up part of the time: with a timeout of 60 s and 45 s
    // already gone, about 15000 ms remain.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A deadline that has already passed gives zero or less; raising it to 1 ms keeps the timer
    // valid, so the loop still ends.
    loop.startTimer(std::max(left, std::chrono::milliseconds(1)), [&] { loop.quit(); });
    loop.run();
    if (!answered) return fail(kTimedOut, "no answer within " + std::to_string(timeout_seconds) + " s");

    std::string why;
    std::optional<std::filesystem::path> folder = dir;
    // A folder named with --dir wins, and the answering window is then not asked for its own.
    if (!folder) folder = platform.folderOf(callvane, why);
    if (!folder) return fail(kFailed, why);
    std::optional<std::string> line =
        platform.readRecord(*folder / ResultRecord::kFileName, asked, kMaxRecordFile, why);
    if (!line) return fail(kFailed, why);
    // Cuts at the first CR LF, so later lines are not printed; text without one is printed whole.
    if (const auto end = line->find("\r\n"); end != std::string::npos) line->resize(end);
    out << AnsiToUtf8(*line) << "\n";
    return kAnswered;
  }
};

}  // namespace

int RunLookupAsker(const std::vector<std::string>& args, LookupAskerPlatform& platform, std::ostream& out,
                   std::ostream& err) {
  Asker asker{platform, out, err};
  std::string error;
  const auto options = CommandLine::Parse(
      args, {{"timeout", true}, {"dir", true}, {"version", false}, {"help", false}}, error);
  if (!options) return asker.usageError(error);
  // Help comes before version, and both are answered before CALL and the timeout are checked and
  // before the platform is touched, so they work with no Callvane running.
  if (options->has("help")) {
    out << kUsage;
    return kAnswered;
  }
  if (options->has("version")) {
    out << "callvane-lookup " << ProgramVersion() << "\n";
    return kAnswered;
  }
  if (options->operands().empty()) return asker.usageError("which call sign? (CALL is missing)");
  if (options->operands().size() > 1)
    return asker.usageError("unexpected argument '" + options->operands()[1] + "'");
  const std::string call = options->operands().front();
  unsigned long timeout_seconds = 60;
  // Without the option, ParseSeconds is not called and the default of 60 stays.
  if (const auto seconds = options->value("timeout"); seconds && !ParseSeconds(*seconds, timeout_seconds))
    return asker.usageError("--timeout wants whole seconds from 1 to 86400");
  std::optional<std::filesystem::path> dir;
  // The argument is UTF-8; going through u8string makes the path read it as such, not in the
  // platform's narrow encoding.
  if (const auto named = options->value("dir"))
    dir = std::filesystem::path(std::u8string(named->begin(), named->end()));

  if (const std::string why = platform.unreachable(); !why.empty()) return asker.fail(kNoCallvane, why);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  std::string why;
  // Taken before this side's window exists: Callvane must never find a waiting asker's window.
  const std::shared_ptr<void> hold = platform.holdLink(deadline, why);
  if (!hold) return asker.fail(kTimedOut, why);
  // hold lives until this function returns, so the link is released only after ask has destroyed
  // its window.
  return asker.ask(call, timeout_seconds, dir, deadline);
}

}  // namespace callvane
