#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace callvane {

class EventLoop;
class InstanceLock;
class ProgramStarter;
class WindowSystem;

// The installer program (callvane-updater; CallvaneUpdater.exe on Windows), the same on every
// platform: shows its window, waits until Callvane has ended, puts the files of "Temp" over the
// program folder all or nothing (FolderSwap), marks the update for Callvane's next start and
// starts Callvane again.
struct InstallerOptions {
  std::filesystem::path folder;
  bool headless = false;
  int wait_seconds = 120;
};

// The command line. Nothing, with `status` set, when the run ends here (help, version, an
// error already told on err).
std::optional<InstallerOptions> ParseInstallerLine(const std::vector<std::string>& args, std::ostream& out,
                                                   std::ostream& err, int& status);

// What the installer needs of the platform.
struct InstallerPorts {
  EventLoop& loop;
  WindowSystem& windows;
  ProgramStarter& starter;
  // Callvane's instance lock, made anew for the wait (held while the files are replaced).
  std::function<std::unique_ptr<InstanceLock>()> make_lock;
  // Callvane's file name in the program folder.
  std::string program_file;
  // True while some process still runs that file (Windows replaces no running program);
  // left empty where a running program can be replaced.
  std::function<bool(const std::filesystem::path&)> in_use;
};

// The install itself; the process's exit status.
int InstallUpdate(const InstallerOptions& options, InstallerPorts& ports, std::ostream& out,
                  std::ostream& err);

}  // namespace callvane
