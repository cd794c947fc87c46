#include "platform/posix/PosixShell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <string>

extern char** environ;

namespace callvane {

bool PosixShell::open(const std::string& target) {
  if (target.empty() || target.front() == '-') return false;  // never an option to xdg-open
  std::string program = "xdg-open";
  std::string arg = target;
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
  // xdg-open hands the target to the desktop and exits; reap it so no zombie stays.
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace callvane
