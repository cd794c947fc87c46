/*
 * Replaces the program folder's files with the unpacked update while the program is not running,
 * then starts it again. ParseInstallerLine turns the arguments into options, or into an exit
 * status when there is nothing to do. InstallUpdate shows its window, waits for the instance lock,
 * marks the settings, swaps the files and frees the lock before the restart. A failed swap still
 * leads to a restart, with the failure kept in the exit status.
 */
#include "update/UpdateInstaller.h"

#include <chrono>
#include <ostream>
#include <system_error>

#include "app/CommandLine.h"
#include "app/ExitStatus.h"
#include "app/Settings.h"
#include "app/Version.h"
#include "platform/EventLoop.h"
#include "platform/InstanceLock.h"
#include "platform/ProgramStarter.h"
#include "platform/WindowSystem.h"
#include "update/FolderSwap.h"

namespace callvane {

namespace {

constexpr const char* kUsage =
    "Usage: callvane-updater --home DIR [--headless] [--wait SECONDS]\n"
    "\n"
    "Installs the update unpacked in DIR/Temp once Callvane has ended, then starts Callvane\n"
    "again. Callvane's --update starts it; there is no need to run it by hand.\n"
    "\n"
    "  --home DIR      the program folder to update\n"
    "  --headless      start Callvane again without windows\n"
    "  --wait SECONDS  how long to wait for Callvane to end (default 120)\n";

// The window Callvane waits for before it closes.
constexpr const char* kWindowTitle = "CallvaneUpdater";

// A path as UTF-8 text, on every platform.
std::string Utf8(const std::filesystem::path& path) {
  // path::string() would use the system's code page on Windows, where u8string() gives UTF-8.
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Returns the status it was given, so that callers can report and leave in one statement.
int Fail(std::ostream& err, const std::string& message, int status) {
  err << "callvane-updater: " << message << "\n";
  return status;
}

}  // namespace

// An empty result means the process should end with status: kExitOk after --help or --version, an
// error code otherwise. Help and version are answered before --home is demanded, so they work
// alone.
std::optional<InstallerOptions> ParseInstallerLine(const std::vector<std::string>& args, std::ostream& out,
                                                   std::ostream& err, int& status) {
  std::string error;
  const auto line = CommandLine::Parse(
      args, {{"home", true}, {"headless", false}, {"wait", true}, {"version", false}, {"help", false}},
      error);
  status = kExitOk;
  if (!line) {
    status = Fail(err, error + "\nTry 'callvane-updater --help'.", kExitUsage);
    return std::nullopt;
  }
  if (line->has("help")) {
    out << kUsage;
    return std::nullopt;
  }
  if (line->has("version")) {
    out << "callvane-updater " << ProgramVersion() << "\n";
    return std::nullopt;
  }
  const auto home = line->value("home");
  if (!home || home->empty()) {
    status = Fail(err, "--home DIR is needed\nTry 'callvane-updater --help'.", kExitUsage);
    return std::nullopt;
  }
  InstallerOptions options;
  options.headless = line->has("headless");
  if (const auto wait = line->value("wait")) {
    try {
      // stoi throws both for text without a number and for one too large for an int; either ends
      // as a usage error.
      options.wait_seconds = std::stoi(*wait);
    } catch (const std::exception&) {
      status = Fail(err, "--wait takes a number of seconds", kExitUsage);
      return std::nullopt;
    }
  }
  std::error_code ec;
  // The char8_t string makes the path read the argument as UTF-8, the counterpart of Utf8(). It is
  // made absolute because the same folder is later passed to the restarted program.
  options.folder =
      std::filesystem::absolute(std::filesystem::path(std::u8string(home->begin(), home->end())), ec);
  if (ec || !std::filesystem::is_directory(options.folder / FolderSwap::kTemp)) {
    status = Fail(err, "nothing to install: " + Utf8(options.folder / FolderSwap::kTemp) + " is missing",
                  kExitNoInput);
    return std::nullopt;
  }
  return options;
}

int InstallUpdate(const InstallerOptions& options, InstallerPorts& ports, std::ostream& out,
                  std::ostream& err) {
  const std::filesystem::path& folder = options.folder;
  // Created before the wait begins, since Callvane closes only once it sees this window; the other
  // order would leave both waiting for each other.
  const WindowHandle window = ports.windows.createWindow(
      kWindowTitle,
      [](WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t) { return std::intptr_t{0}; });
  if (window == 0) err << "callvane-updater: no window could be shown; going on\n";

  // Callvane has ended when its instance lock is free; held from here on, so that no copy
  // starts on a half-replaced folder.
  err << "callvane-updater: waiting for Callvane to end\n";
  auto lock = ports.make_lock();
  // A steady clock, so that setting the system time neither shortens nor stretches the wait.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(options.wait_seconds);
  const std::filesystem::path program = folder / ports.program_file;
  // The copy that ran --update holds no lock but may still be ending.
  while (!lock->acquire(Utf8(folder)) || (ports.in_use && ports.in_use(program))) {
    // Tested only after a failed try, so a free lock is taken even with --wait 0. Giving up here
    // comes before the first write to the folder.
    if (std::chrono::steady_clock::now() > until) {
      ports.windows.destroyWindow(window);
      return Fail(err,
                  "Callvane did not end within " + std::to_string(options.wait_seconds) +
                      " seconds; nothing was changed",
                  kExitUnavailable);
    }
    // Keeps the window answering while this thread waits; the pause limits the loop to about ten
    // tries a second.
    ports.loop.doEvents();
    ports.loop.sleep(std::chrono::milliseconds(100));
  }

  // Marked first: a start after this installer is stopped half-way rolls the folder back.
  Settings settings(folder);
  settings.WriteIniValue("Updating", "True");
  FolderSwap swap(folder);
  // std::endl flushes after each name, so whoever reads the output sees progress file by file.
  swap.onReplaced = [&out](const std::string& name) { out << "replaced " << name << std::endl; };
  int status = kExitOk;
  std::string error;
  if (swap.Install(error)) {
    err << "callvane-updater: the new version is installed\n";
  } else {
    err << "callvane-updater: the update could not be installed (" << error << "); the old version is kept\n";
    status = kExitCantCreate;
  }

  // Must come before the start below: the new copy needs this lock and would otherwise find it
  // taken.
  lock.reset();
  ports.windows.destroyWindow(window);
  std::vector<std::string> restart{"--home", Utf8(folder)};
  if (options.headless) restart.push_back("--headless");
  // Runs after a failed installation too, so the user gets the old version back. If the start
  // itself fails, its status replaces the one from the swap.
  if (!ports.starter.start(program, restart))
    return Fail(err, "Callvane could not be started again from " + Utf8(folder), kExitCantCreate);
  // The starter may reap its child on a thread; give it a moment before this process goes.
  ports.loop.sleep(std::chrono::milliseconds(100));
  return status;
}

}  // namespace callvane
