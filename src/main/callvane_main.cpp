// callvane: answers Logger32's call-sign lookups from the QRZ database.
#include <signal.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "app/CommandLine.h"
#include "app/ExitStatus.h"
#include "app/Settings.h"
#include "app/Version.h"
#include "main/Program.h"
#include "platform/ProgramFiles.h"
#include "platform/posix/SodiumDataProtector.h"
#include "platform/posix/TerminalPassword.h"
#include "xmllookup/ConfigureCommand.h"
#ifdef CALLVANE_WITH_GUI
#include "gui/RunWindowed.h"
#endif

namespace {

// The exit statuses listed at the end are typed by hand and have to be kept in step with the
// constants in app/ExitStatus.h.
constexpr const char* kUsage =
    "Usage: callvane [--home DIR] [--headless]\n"
    "       callvane [--home DIR] --configure --type XML|HTTP --user NAME\n"
    "       callvane [--home DIR] [--headless] --update\n"
    "       callvane --version | --help\n"
    "\n"
    "Answers Logger32's call-sign lookups from the QRZ call-sign database.\n"
    "\n"
    "  --home DIR   the program folder for Callvane.ini and the debug log\n"
    "               (default: $CALLVANE_HOME, else the folder of this executable;\n"
    "               installed under /usr: $XDG_DATA_HOME/callvane, ~/.local/share/callvane);\n"
    "               made (private to you) when missing\n"
    "  --headless   run without windows; message boxes go to standard error\n"
    "  --configure  store the lookup type, user name and password (asked without echo,\n"
    "               or one line from standard input when it is not a terminal), then exit\n"
    "  --type TYPE  with --configure: XML (the XML data service) or HTTP (the web site)\n"
    "  --user NAME  with --configure: the user name on that service\n"
    "  --update     download, verify and install a newer version from the update\n"
    "               server now (a running copy is closed and started again)\n"
    "  --version    print the version and exit\n"
    "  --help       print this text and exit\n"
    "\n"
    "Options take their value as the next argument or after '=' (--home=DIR).\n"
    "Exit status: 0 normal end; 1 another copy is running; 64 wrong command line;\n"
    "65 empty password; 66 the program folder cannot be used; 69 a lookup got no answer\n"
    "in time; 70 an unexpected internal error; 73 the settings file cannot be written;\n"
    "78 the service refused the login (run --configure).\n";

// Returns the status as well as printing, so that a caller can refuse and leave in one statement.
int UsageError(const std::string& message) {
  std::cerr << "callvane: " << message << "\nTry 'callvane --help'.\n";
  return callvane::kExitUsage;
}

// The /proc link names the running executable however it was started, unlike argv[0]. If it cannot
// be read, the current directory stands in.
std::filesystem::path ExecutableFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path();
  return exe.parent_path();
}

// The program folder when none is named: the executable's, except where a package installed it
// (under /usr, not the user's to write), where it is the user's data folder.
std::filesystem::path DefaultProgramFolder() {
  const std::filesystem::path exe = ExecutableFolder();
  // rfind from position 0 is a prefix test: "/usr/bin" and "/usr/local/bin" match, "/opt/callvane"
  // does not and is used as it is.
  if (exe.string().rfind("/usr/", 0) != 0) return exe;
  const char* data = std::getenv("XDG_DATA_HOME");
  // A relative path here is passed over, because it would move the data with the directory the
  // program is started from; HOME is held to the same rule.
  if (data != nullptr && data[0] == '/') return std::filesystem::path(data) / "callvane";
  const char* user_home = std::getenv("HOME");
  if (user_home != nullptr && user_home[0] == '/')
    return std::filesystem::path(user_home) / ".local" / "share" / "callvane";
  // Neither variable gave an absolute path, so the executable's folder is used after all.
  return exe;
}

// The order matters: the command line is checked in full before the program folder is touched, so
// a mistyped command creates nothing on disk. The folder must exist before any of the modes below,
// since each is given it.
int Run(int& argc, char** argv, const sigset_t& signals) {
  using namespace callvane;
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  const auto line = CommandLine::Parse(args,
                                       {{"home", true},
                                        {"headless", false},
                                        {"configure", false},
                                        {"type", true},
                                        {"user", true},
                                        {"update", false},
                                        {"version", false},
                                        {"help", false}},
                                       error);
  if (!line) return UsageError(error);
  // Help and version come before the remaining checks, so "--help extra" still prints the text and
  // ends normally. An option that the parser rejects has already ended the run.
  if (line->has("help")) {
    std::cout << kUsage;
    return kExitOk;
  }
  if (line->has("version")) {
    std::cout << "callvane " << ProgramVersion() << "\n";
    return kExitOk;
  }
  if (!line->operands().empty()) return UsageError("unexpected argument '" + line->operands().front() + "'");
  const bool configure = line->has("configure");
  // When both options are present without --configure, the message names --type.
  if (!configure && (line->has("type") || line->has("user")))
    return UsageError(std::string(line->has("type") ? "--type" : "--user") + " goes with --configure");
  if (configure && line->has("update")) return UsageError("--update and --configure go separately");
  ConfigureOptions options;
  if (configure) {
    // A missing option is passed on as empty text, leaving the verdict to CheckConfigureOptions;
    // an empty reply from it means the options are acceptable.
    options = {line->value("type").value_or(""), line->value("user").value_or("")};
    if (const std::string wrong = CheckConfigureOptions(options); !wrong.empty()) return UsageError(wrong);
  }

  std::filesystem::path home;
  // Later sources override earlier ones: with CALLVANE_HOME=/a and --home /b the folder is /b. An
  // empty variable counts as unset, and the default is worked out only if home is still empty.
  if (const char* env = std::getenv("CALLVANE_HOME"); env != nullptr && env[0] != '\0') home = env;
  if (const auto dir = line->value("home")) home = *dir;
  if (home.empty()) home = DefaultProgramFolder();
  bool created = false;
  // error is reused here for the reason of the failure; created is true when the folder was
  // missing and has just been made.
  if (!MakeProgramFolder(home, created, error)) {
    std::cerr << "callvane: the program folder cannot be used: " << error << "\n";
    return kExitNoInput;
  }
  if (created) std::cerr << "callvane: created the program folder " << home.string() << "\n";

  // From here on the process holds the password: no core dump may carry it.
  KeepSecretsOutOfDumps();

  if (configure) {
    // The password prompt puts the terminal back itself when interrupted.
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    // Configuring needs just the settings and the protector, so no Program, with its event loop
    // and link, is built.
    Settings settings(home);
    SodiumDataProtector protector;
    return RunConfigureCommand(
        settings, protector, options, [] { return ReadPasswordLine("Password: ", std::cerr); }, std::cout,
        std::cerr);
  }

  // The update runs without entering the event loop through run(). The display choice is carried
  // along, so that the copy started afterwards is headless too if this one was asked to be.
  if (line->has("update")) {
    Program program(home, std::cerr);
    std::vector<std::string> restart;
    if (line->has("headless")) restart.push_back("--headless");
    return program.runUpdate(restart);
  }

#ifdef CALLVANE_WITH_GUI
  // With a display, the windowed program.
  auto set = [](const char* name) {
    // A variable that is set but empty counts as no display.
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != '\0';
  };
  if (!line->has("headless") && (set("DISPLAY") || set("WAYLAND_DISPLAY")))
    return RunWindowed(argc, argv, home, std::cerr);
#endif

  Program program(home, std::cerr);
  // The signals are blocked in this thread too, as a new thread inherits the mask, and sigwait
  // takes one of them as an ordinary return instead of a handler. That leaves normal code free to
  // call requestClose, which posts the unload to the event loop rather than doing it on this
  // thread. Detached, because after a normal end no signal may ever come and a join would wait
  // forever.
  std::thread([&program, signals] {
    int sig = 0;
    sigwait(&signals, &sig);
    program.requestClose();
  }).detach();
  return program.run();
}

}  // namespace

int main(int argc, char** argv) {
  // SIGINT and SIGTERM close the main window, so the normal shutdown runs. Held from the
  // start, so that one arriving early is not lost (nor ends the program without shutdown).
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // This has to come before any thread is started: threads inherit the mask, and one without it
  // could receive the signal and end the process.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  try {
    return Run(argc, argv, signals);
  } catch (const std::exception& e) {
    // Exceptions that reach this point become a message and an exit status of their own instead of
    // an abort.
    std::cerr << "callvane: stopped by an unexpected error: " << e.what() << "\n";
    return callvane::kExitSoftware;
  }
}
