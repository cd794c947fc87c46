// callvane: answers Logger32's call-sign lookups from the QRZ database.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "app/Settings.h"
#include "app/Version.h"
#include "main/Program.h"
#include "platform/posix/SodiumDataProtector.h"
#include "platform/posix/TerminalPassword.h"
#include "xmllookup/ConfigureCommand.h"
#ifdef CALLVANE_WITH_GUI
#include "gui/RunWindowed.h"
#endif

namespace {

constexpr const char* kUsage =
    "Usage: callvane [--home DIR] [--headless] [--version] [--help]\n"
    "       callvane [--home DIR] --configure --type XML|HTTP --user NAME\n"
    "\n"
    "Answers Logger32's call-sign lookups from the QRZ call-sign database.\n"
    "\n"
    "  --home DIR   the program folder for Callvane.ini and the debug log\n"
    "               (default: $CALLVANE_HOME, else the folder of this executable)\n"
    "  --headless   run without windows; message boxes go to standard error\n"
    "  --version    print the version and exit\n"
    "  --help       print this text and exit\n"
    "  --configure  store the lookup type, user name and password (asked without echo,\n"
    "               or one line from standard input when it is not a terminal), then exit\n";

std::filesystem::path ExecutableFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path();
  return exe.parent_path();
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path home;
  bool configure = false;
  bool headless = false;
  std::vector<std::string> configure_args;
  if (const char* env = std::getenv("CALLVANE_HOME"); env != nullptr && env[0] != '\0') home = env;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--version") {
      std::cout << "callvane " << callvane::ProgramVersion() << "\n";
      return 0;
    }
    if (arg == "--headless") {
      headless = true;
      continue;
    }
    if (arg == "--configure") {
      configure = true;
      continue;
    }
    if ((arg == "--type" || arg == "--user") && i + 1 < argc) {
      configure_args.push_back(arg);
      configure_args.push_back(argv[++i]);
      continue;
    }
    if (arg == "--home" && i + 1 < argc) {
      home = argv[++i];
      continue;
    }
    std::cerr << "callvane: unknown option '" << arg << "'\n" << kUsage;
    return 64;
  }
  if (home.empty()) home = ExecutableFolder();
  std::error_code ec;
  std::filesystem::create_directories(home, ec);
  if (!std::filesystem::is_directory(home, ec)) {
    std::cerr << "callvane: the program folder " << home << " cannot be used\n";
    return 66;
  }

  if (configure) {
    std::string error;
    const auto options = callvane::ParseConfigureOptions(configure_args, error);
    if (!options) {
      std::cerr << "callvane: " << error << "\n" << kUsage;
      return 64;
    }
    callvane::Settings settings(home);
    callvane::SodiumDataProtector protector;
    return callvane::RunConfigureCommand(
        settings, protector, *options, [] { return callvane::ReadPasswordLine("Password: ", std::cerr); },
        std::cout, std::cerr);
  }

#ifdef CALLVANE_WITH_GUI
  // With a display, the windowed program.
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != '\0';
  };
  if (!headless && (set("DISPLAY") || set("WAYLAND_DISPLAY")))
    return callvane::RunWindowed(argc, argv, home, std::cerr);
#else
  (void)headless;
#endif

  // SIGINT and SIGTERM close the main window, so the normal shutdown runs.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  callvane::Program program(home, std::cerr);
  std::thread([&program, signals] {
    int sig = 0;
    sigwait(&signals, &sig);
    program.requestClose();
  }).detach();
  return program.run();
}
