/*
 * Launches a regular file as a separate process, first adding the owner's execute permission if it
 * is missing. The program's path becomes argv[0], and a working folder, when given, is set in the
 * child only. A true result means that the process was spawned; its exit status is collected but
 * not reported.
 */
#include "platform/posix/PosixProgramStarter.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace callvane {

bool PosixProgramStarter::start(const std::filesystem::path& program, const std::vector<std::string>& args,
                                const std::filesystem::path& working_folder) {
  // lstat does not follow links, so a link to a program is refused.
  struct stat st {};
  if (lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if ((st.st_mode & S_IXUSR) == 0 && chmod(program.c_str(), (st.st_mode & 07777) | S_IXUSR) != 0)
    return false;

  std::string path = program.string();
  std::vector<std::string> words{path};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of words, which therefore must not grow from here on and must
  // outlive the spawn call.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A signal mask held by this program (its stop signals) is not handed on.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!working_folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return false;
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return true;
}

}  // namespace callvane
