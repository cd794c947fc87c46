#include "platform/posix/TerminalPassword.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>

namespace callvane {
namespace {

// The terminal as it was, put back if the user interrupts the prompt: a shell left without
// echo would look broken.
termios g_saved_terminal{};

extern "C" void RestoreTerminalAndExit(int sig) {
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_terminal);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

std::optional<std::string> ReadPasswordLine(const std::string& prompt, std::ostream& err) {
  const bool terminal = ::isatty(STDIN_FILENO) == 1;
  bool echo_off = false;
  struct sigaction previous_int {
  }, previous_term{};
  if (terminal) {
    if (::tcgetattr(STDIN_FILENO, &g_saved_terminal) == 0) {
      struct sigaction restore {};
      restore.sa_handler = RestoreTerminalAndExit;
      ::sigemptyset(&restore.sa_mask);
      ::sigaction(SIGINT, &restore, &previous_int);
      ::sigaction(SIGTERM, &restore, &previous_term);
      termios quiet = g_saved_terminal;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      quiet.c_lflag |= ECHONL;
      // TCSANOW: what is typed right after the prompt must not be thrown away.
      echo_off = ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
    }
    // The prompt only once echo is off, so nothing typed after it can show.
    err << prompt << std::flush;
  }
  std::string line;
  const bool got = static_cast<bool>(std::getline(std::cin, line));
  if (terminal) {
    if (echo_off) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
    ::sigaction(SIGINT, &previous_int, nullptr);
    ::sigaction(SIGTERM, &previous_term, nullptr);
  }
  if (!got) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace callvane
