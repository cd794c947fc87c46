// callvane-updater: installs an unpacked update. Shows its window, waits until Callvane has
// ended, puts the files of "Temp" over the program folder (all or nothing), marks the update
// for Callvane's next start and starts Callvane again.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/CommandLine.h"
#include "app/ExitStatus.h"
#include "app/Settings.h"
#include "app/Version.h"
#include "platform/headless/HeadlessEventLoop.h"
#include "platform/posix/PosixInstanceLock.h"
#include "platform/posix/PosixProgramStarter.h"
#include "platform/posix/PosixWindowSystem.h"
#include "platform/posix/RuntimeDir.h"
#include "update/FolderSwap.h"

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

constexpr const char* kWindowTitle = "CallvaneUpdater";

int Fail(const std::string& message, int status) {
  std::cerr << "callvane-updater: " << message << "\n";
  return status;
}

int Run(const std::vector<std::string>& args) {
  using namespace callvane;
  std::string error;
  const auto line = CommandLine::Parse(
      args, {{"home", true}, {"headless", false}, {"wait", true}, {"version", false}, {"help", false}},
      error);
  if (!line) return Fail(error + "\nTry 'callvane-updater --help'.", kExitUsage);
  if (line->has("help")) {
    std::cout << kUsage;
    return kExitOk;
  }
  if (line->has("version")) {
    std::cout << "callvane-updater " << ProgramVersion() << "\n";
    return kExitOk;
  }
  const auto home = line->value("home");
  if (!home || home->empty()) return Fail("--home DIR is needed\nTry 'callvane-updater --help'.", kExitUsage);
  int wait_seconds = 120;
  if (const auto wait = line->value("wait")) {
    try {
      wait_seconds = std::stoi(*wait);
    } catch (const std::exception&) {
      return Fail("--wait takes a number of seconds", kExitUsage);
    }
  }
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::absolute(*home, ec);
  if (ec || !std::filesystem::is_directory(folder / FolderSwap::kTemp))
    return Fail("nothing to install: " + (folder / FolderSwap::kTemp).string() + " is missing", kExitNoInput);

  // The window Callvane waits for before it closes.
  HeadlessEventLoop loop;
  PosixWindowSystem windows(loop, UserRuntimeDir().value_or(std::filesystem::path()));
  const WindowHandle window = windows.createWindow(
      kWindowTitle,
      [](WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t) { return std::intptr_t{0}; });
  if (window == 0) std::cerr << "callvane-updater: no window could be shown; going on\n";

  // Callvane has ended when its instance lock is free; held from here on, so that no copy
  // starts on a half-replaced folder.
  std::cerr << "callvane-updater: waiting for Callvane to end\n";
  auto lock = std::make_unique<PosixInstanceLock>();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(wait_seconds);
  while (!lock->acquire(folder.string())) {
    if (std::chrono::steady_clock::now() > until) {
      windows.destroyWindow(window);
      return Fail(
          "Callvane did not end within " + std::to_string(wait_seconds) + " seconds; nothing was changed",
          kExitUnavailable);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  // Marked first: a start after this installer is stopped half-way rolls the folder back.
  Settings settings(folder);
  settings.WriteIniValue("Updating", "True");
  FolderSwap swap(folder);
  swap.onReplaced = [](const std::string& name) { std::cout << "replaced " << name << std::endl; };
  int status = kExitOk;
  if (swap.Install(error)) {
    std::cerr << "callvane-updater: the new version is installed\n";
  } else {
    std::cerr << "callvane-updater: the update could not be installed (" << error
              << "); the old version is kept\n";
    status = kExitCantCreate;
  }

  lock.reset();
  windows.destroyWindow(window);
  std::vector<std::string> restart{"--home", folder.string()};
  if (line->has("headless")) restart.push_back("--headless");
  PosixProgramStarter starter;
  if (!starter.start(folder / "callvane", restart))
    return Fail("Callvane could not be started again from " + folder.string(), kExitCantCreate);
  // The starter reaps its child on a thread; give it a moment before this process goes.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::cerr << "callvane-updater: " << e.what() << "\n";
    return callvane::kExitSoftware;
  }
}
