#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "XWindows.h"
#include "support/ProcessTest.h"

namespace callvane::test {

// The windowed callvane between real processes under a display: qrz-stub as the QRZ services,
// callvane-lookup standing for Logger32, and the display seen from outside.
class WindowedProcessTest : public ProcessTest {
 protected:
  static constexpr const char* kUser = "demo";
  static constexpr const char* kPassword = "web&pass=1";

  void SetUp() override;

  // The stub and a program folder of the lookup type pointed at it (every base address, the
  // update check too). With a password the credentials are stored through --configure, as a
  // user does; without, only the type and the user name are in the settings file.
  void Prepare(const std::string& type, bool with_password = true);
  // Prepare, then the windowed callvane, up when its link window is.
  void Start(const std::string& type, bool with_password = true);
  // callvane-lookup for one call sign: the record it printed (exit status 0 expected).
  std::string Lookup(const std::string& call);
  // The stub web site's counters.
  std::string Stats();

  XDisplay display;
};

// The names of the running children of a process.
std::vector<std::string> ChildNames(pid_t parent);
// The process has started the browser engine's helper process.
bool StartsBrowserEngine(pid_t pid);
// A library of that file name (without version) is mapped into the process.
bool MapsLibrary(pid_t pid, const std::string& name);

}  // namespace callvane::test
