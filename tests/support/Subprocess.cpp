/*
 * Runs children with fork and execv and captures their output in temporary files, so it can be
 * read while they run and no full pipe can block them. running() polls for the exit and records it
 * in status_ and reaped_, and wait() is a loop over running(). Once a child is reaped its pid may
 * be reused, so kill is called only while reaped_ is false.
 */
#include "support/Subprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

namespace callvane::test {
namespace {

std::string TempName(const char* tag) {
  std::random_device rd;
  return "/tmp/callvane-sub-" + std::to_string(getpid()) + "-" + std::to_string(rd()) + "." + tag;
}

std::string Slurp(const std::string& path) {
  // A file the child has not created yet reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

Subprocess::Subprocess(const std::string& program, const std::vector<std::string>& args,
                       const std::string& workdir)
    : out_path_(TempName("out")), err_path_(TempName("err")) {
  pid_ = fork();
  if (pid_ == 0) {
    int out = open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A child that reads its input gets end of file at once instead of waiting on the terminal.
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (!workdir.empty() && chdir(workdir.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // execv does not search PATH, and a relative program path is resolved against workdir because
    // the chdir came first.
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent, which exit would run and flush a second time.
    _exit(127);
  }
}

Subprocess::~Subprocess() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
  unlink(out_path_.c_str());
  unlink(err_path_.c_str());
}

void Subprocess::signal(int sig) const {
  // After a failed fork pid_ is -1, and kill would take that as every process it may signal.
  if (pid_ > 0 && !reaped_) kill(pid_, sig);
}

bool Subprocess::running() {
  if (reaped_ || pid_ <= 0) return false;
  // With WNOHANG, waitpid returns 0 while the child still runs.
  if (waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

int Subprocess::wait(int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (running()) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
      reaped_ = true;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  // A child ended by SIGTERM, signal 15, gives 143.
  if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
  return -1;
}

std::string Subprocess::out() const {
  return Slurp(out_path_);
}
std::string Subprocess::err() const {
  return Slurp(err_path_);
}

int RunProgram(const std::string& program, const std::vector<std::string>& args, std::string* out,
               std::string* err, const std::string& workdir, int timeout_ms) {
  Subprocess p(program, args, workdir);
  const int status = p.wait(timeout_ms);
  // The output must be copied before p goes out of scope, since its destructor deletes the files.
  if (out != nullptr) *out = p.out();
  if (err != nullptr) *err = p.err();
  return status;
}

}  // namespace callvane::test
