// callvane-updater.exe (served as CallvaneUpdater.exe): installs an unpacked update
// (UpdateInstaller) with the Windows ports, then starts Callvane.exe again.
#include <iostream>
#include <memory>
#include <string>

#include "app/ExitStatus.h"
#include "main/win32/WideArgs.h"
#include "platform/win32/Win32EventLoop.h"
#include "platform/win32/Win32InstanceLock.h"
#include "platform/win32/Win32ProgramInUse.h"
#include "platform/win32/Win32ProgramStarter.h"
#include "platform/win32/Win32WindowSystem.h"
#include "update/UpdateInstaller.h"

int main() {
  using namespace callvane;
  // Standard exceptions from parsing or installing become a message and an exit status instead of
  // terminating the process.
  try {
    int status = kExitOk;
    const auto options = ParseInstallerLine(CommandLineArguments(), std::cout, std::cerr, status);
    // No options means the run ends here, with whatever status the parser left; it stays kExitOk
    // unless the parser changed it.
    if (!options) return status;
    Win32EventLoop loop;
    Win32WindowSystem windows;
    Win32ProgramStarter starter;
    // The instance lock is passed as a factory, so none exists until the installer calls it, and
    // each call makes a new one.
    InstallerPorts ports{loop,           windows,
                         starter,        [] { return std::make_unique<Win32InstanceLock>(); },
                         "Callvane.exe", ProgramFileInUse};
    return InstallUpdate(*options, ports, std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "callvane-updater: " << e.what() << "\n";
    return kExitSoftware;
  }
}
