// callvane-lookup.exe: the Logger32 side of the link, as a command. Sends a call sign to the
// running Callvane the way Logger32 does (window messages), waits for the "Logger32 1" notice
// and prints the record Callvane wrote to Lookup.dat.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "link/ResultRecord.h"
#include "main/win32/WideArgs.h"
#include "platform/CodePage.h"
#include "platform/win32/Win32EventLoop.h"
#include "platform/win32/Win32WindowSystem.h"

namespace {

constexpr const char* kUsage =
    "Usage: callvane-lookup CALL [--timeout SECONDS] [--dir DIR]\n"
    "\n"
    "Asks the running Callvane to look up CALL, as Logger32 does, and prints the\n"
    "result record (one line of Lookup.dat) in UTF-8.\n"
    "\n"
    "  --timeout SECONDS  how long to wait for the answer (default 60)\n"
    "  --dir DIR          where Callvane writes Lookup.dat: its current directory\n"
    "                     (default: this command's current directory)\n"
    "\n"
    "Exit status: 0 answered, 2 no Callvane window, 3 no answer in time,\n"
    "1 the answer could not be read, 64 wrong usage.\n";

constexpr int kAnswered = 0;
constexpr int kFailed = 1;
constexpr int kNoCallvane = 2;
constexpr int kTimedOut = 3;
constexpr int kUsageError = 64;
constexpr unsigned long kMaxTimeoutSeconds = 24UL * 60 * 60;

int Fail(int status, const std::string& reason) {
  std::cerr << "callvane-lookup: " << reason << "\n";
  return status;
}

bool ParseSeconds(const std::string& text, unsigned long& seconds) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 6)
    return false;
  seconds = std::stoul(text);
  return seconds > 0 && seconds <= kMaxTimeoutSeconds;
}

}  // namespace

int main() {
  using namespace callvane;
  std::string call;
  unsigned long timeout_seconds = 60;
  std::filesystem::path dir = ".";
  const std::vector<std::string> args = CommandLineArguments();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h" || arg == "/?") {
      std::cout << kUsage;
      return kAnswered;
    }
    if (arg == "--timeout" && i + 1 < args.size()) {
      if (!ParseSeconds(args[++i], timeout_seconds))
        return Fail(kUsageError, "--timeout wants whole seconds from 1 to 86400");
      continue;
    }
    if (arg == "--dir" && i + 1 < args.size()) {
      dir = PathFromUtf8(args[++i]);
      continue;
    }
    if (arg.empty() || arg[0] == '-' || !call.empty()) {
      std::cerr << "callvane-lookup: unexpected argument '" << arg << "'\n" << kUsage;
      return kUsageError;
    }
    call = arg;
  }
  if (call.empty()) {
    std::cerr << kUsage;
    return kUsageError;
  }

  Win32EventLoop loop;
  Win32WindowSystem windows;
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
  if (callvane == 0) return Fail(kNoCallvane, "no Callvane window (is Callvane.exe running?)");
  for (unsigned char c : Utf8ToAnsi(call))
    if (!windows.postMessage(callvane, request, 1, c))
      return Fail(kNoCallvane, "the Callvane window went away");
  if (!windows.postMessage(callvane, request, 2, 0))
    return Fail(kNoCallvane, "the Callvane window went away");

  loop.startTimer(std::chrono::seconds(timeout_seconds), [&] { loop.quit(); });
  loop.run();
  if (!answered) return Fail(kTimedOut, "no answer within " + std::to_string(timeout_seconds) + " s");

  const std::filesystem::path file = dir / ResultRecord::kFileName;
  std::ifstream in(file, std::ios::binary);
  if (!in) return Fail(kFailed, "answered, but " + PathToUtf8(file) + " cannot be read");
  std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (const auto end = line.find("\r\n"); end != std::string::npos) line.resize(end);
  std::cout << AnsiToUtf8(line) << "\n";
  return kAnswered;
}
