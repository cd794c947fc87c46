// callvane-updater: installs an unpacked update (UpdateInstaller) with the Linux ports.
#include <signal.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/ExitStatus.h"
#include "platform/headless/HeadlessEventLoop.h"
#include "platform/posix/PosixInstanceLock.h"
#include "platform/posix/PosixProgramStarter.h"
#include "platform/posix/PosixWindowSystem.h"
#include "platform/posix/RuntimeDir.h"
#include "update/UpdateInstaller.h"

// Parses the command line, builds the Linux ports on the stack and hands them to InstallUpdate,
// whose result becomes the exit status.
int main(int argc, char** argv) {
  using namespace callvane;
  // Without this, writing to a pipe whose reader has gone would kill the process; now the write
  // fails with an error instead.
  signal(SIGPIPE, SIG_IGN);
  try {
    int status = kExitOk;
    const auto options =
        ParseInstallerLine(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr, status);
    // No options means nothing to install: the status passed to ParseInstallerLine becomes the
    // exit code.
    if (!options) return status;
    HeadlessEventLoop loop;
    PosixWindowSystem windows(loop, UserRuntimeDir().value_or(std::filesystem::path()));
    PosixProgramStarter starter;
    InstallerPorts ports{loop,       windows, starter, [] { return std::make_unique<PosixInstanceLock>(); },
                         "callvane", nullptr};
    return InstallUpdate(*options, ports, std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "callvane-updater: " << e.what() << "\n";
    return kExitSoftware;
  }
}
