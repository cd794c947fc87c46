// callvane-updater.exe (served as CallvaneUpdater.exe): installs an unpacked update
// (UpdateInstaller) with the Windows ports, then starts Callvane.exe again.
#include <iostream>
#include <memory>
#include <string>

#include "app/ExitStatus.h"
#include "main/win32/WideArgs.h"
#include "platform/win32/Win32EventLoop.h"
#include "platform/win32/Win32InstanceLock.h"
#include "platform/win32/Win32ProgramStarter.h"
#include "platform/win32/Win32WindowSystem.h"
#include "update/UpdateInstaller.h"

// After the program's headers: the system's macros share their names.
#include <windows.h>

namespace {

// A program file some process runs cannot be opened unshared for deletion.
bool Running(const std::filesystem::path& program) {
  HANDLE file = CreateFileW(program.c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
  CloseHandle(file);
  return false;
}

}  // namespace

int main() {
  using namespace callvane;
  try {
    int status = kExitOk;
    const auto options = ParseInstallerLine(CommandLineArguments(), std::cout, std::cerr, status);
    if (!options) return status;
    Win32EventLoop loop;
    Win32WindowSystem windows;
    Win32ProgramStarter starter;
    InstallerPorts ports{loop,           windows,
                         starter,        [] { return std::make_unique<Win32InstanceLock>(); },
                         "Callvane.exe", Running};
    return InstallUpdate(*options, ports, std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "callvane-updater: " << e.what() << "\n";
    return kExitSoftware;
  }
}
