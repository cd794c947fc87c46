#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace callvane::test {

// A child program with its standard output and error captured to files.
class Subprocess {
 public:
  Subprocess(const std::string& program, const std::vector<std::string>& args,
             const std::string& workdir = {});
  ~Subprocess();
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int sig) const;
  // Waits for the exit; -1 when it did not end in time (it is then killed), 128+N for signal N.
  int wait(int timeout_ms = 10000);
  bool running();
  std::string out() const;
  std::string err() const;

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  bool reaped_ = false;
  std::string out_path_;
  std::string err_path_;
};

// Runs a program to its end and returns its exit status.
int RunProgram(const std::string& program, const std::vector<std::string>& args, std::string* out = nullptr,
               std::string* err = nullptr, const std::string& workdir = {}, int timeout_ms = 20000);

}  // namespace callvane::test
