#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix/PosixWindowSystem.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"
#include "support/VirtualEventLoop.h"

namespace callvane::test {

// Polls until the condition holds; false when the limit passed first.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

// Callvane between real processes. Each test gets its own runtime folder (the link) and
// config folder (the key file), so it meets no other Callvane, plus a program folder `home`
// and a working folder `work` (where Lookup.dat goes). Whatever was started is stopped at the end.
class ProcessTest : public testing::Test {
 protected:
  ProcessTest();
  ~ProcessTest() override;

  // Starts a stub service that prints its port on its first line; sets `base` to its address.
  void StartStub(const std::string& program, const std::vector<std::string>& args);
  // The program folder as a user sets it up: the default settings with the debug log on, and
  // every service (lookups and the daily update check) at the stub, never the outside.
  void PrepareHome();
  // `callvane --configure` for the lookup type and user, the password typed on standard input.
  // False (with a test failure saying why) when it did not end well.
  bool Configure(const std::string& program, const std::string& type, const std::string& user,
                 const std::string& password);
  // Starts the program in `work` and waits for its window.
  void StartCallvane(const std::string& program, const std::vector<std::string>& args);
  // callvane-lookup for one call sign: its exit status, with what it printed.
  int Lookup(const std::string& lookup_program, const std::string& call, std::string* out, std::string* err,
             const std::string& timeout = "10");
  // This process's end of the link.
  PosixWindowSystem& link();
  std::string Log() const { return ReadFile(home / "CallvaneDebugLog.txt"); }

  TempDir runtime;
  TempDir config;
  TempDir base_dir;
  std::filesystem::path home = base_dir / "home";
  std::filesystem::path work = base_dir / "work";
  std::string base;
  VirtualEventLoop loop;
  std::unique_ptr<Subprocess> stub;
  std::unique_ptr<Subprocess> callvane;

 private:
  std::unique_ptr<PosixWindowSystem> link_;
};

}  // namespace callvane::test
