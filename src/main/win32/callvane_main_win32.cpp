// Callvane.exe: answers Logger32's call-sign lookups from the QRZ database.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/Settings.h"
#include "app/Version.h"
#include "main/win32/ConsolePassword.h"
#include "main/win32/WideArgs.h"
#include "main/win32/Win32Program.h"
#include "platform/win32/DpapiDataProtector.h"
#include "xmllookup/ConfigureCommand.h"

// After the program's own headers: the system's message macros share their names.
#include <windows.h>

#include <objbase.h>

namespace {

constexpr const char* kUsage =
    "Usage: Callvane.exe [--home DIR] [--headless] [--version] [--help]\n"
    "       Callvane.exe [--home DIR] --configure --type XML|HTTP --user NAME\n"
    "       Callvane.exe [--home DIR] [--headless] --update\n"
    "\n"
    "Answers Logger32's call-sign lookups from the QRZ call-sign database.\n"
    "\n"
    "  --home DIR   the program folder for Callvane.ini and the debug log\n"
    "               (default: %CALLVANE_HOME%, else the folder of this program)\n"
    "  --headless   message boxes go to standard error and take their default answer\n"
    "  --version    print the version and exit\n"
    "  --help       print this text and exit\n"
    "  --configure  store the lookup type, user name and password (asked without echo,\n"
    "               or one line from standard input when it is not a console), then exit\n"
    "  --update     download, verify and install a newer version from the update\n"
    "               server, then start Callvane again (with --headless: without windows)\n";

// A program of the windows subsystem has no console of its own: when started from one, write
// to it; when started with redirected handles, those are kept.
void UseParentConsole() {
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  // Standard error alone decides: if it is already usable, no console is attached and all three
  // streams stay as they are.
  if (err != nullptr && err != INVALID_HANDLE_VALUE) return;
  // Fails when the parent has no console, as when started from the desktop; the streams then stay
  // untouched.
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  FILE* ignored = nullptr;
  // Attaching does not rebind C streams that were set up at process start, so each is reopened on
  // the console by name.
  freopen_s(&ignored, "CONOUT$", "w", stdout);
  freopen_s(&ignored, "CONOUT$", "w", stderr);
  freopen_s(&ignored, "CONIN$", "r", stdin);
  std::ios::sync_with_stdio();
}

// Lets the console handler, which gets no context argument, reach the program. It is non-null only
// while main's Win32Program is being run.
callvane::Win32Program* g_program = nullptr;

// Windows calls this on a thread of its own, so it only asks for the close, which requestClose
// posts to the program's loop. Returning TRUE marks the event as handled, so Ctrl+C does not go on
// to the default handler, which would end the process at once.
BOOL WINAPI OnConsoleControl(DWORD) {
  if (g_program != nullptr) g_program->requestClose();
  return TRUE;
}

}  // namespace

int main() {
  UseParentConsole();
  std::filesystem::path home;
  bool configure = false;
  bool headless = false;
  bool update = false;
  std::vector<std::string> configure_args;
  // The environment is read before the options, so a --home overwrites it; with several --home the
  // last one wins. The executable's folder is used only if home is still empty after the loop.
  if (auto env = callvane::EnvironmentValue(L"CALLVANE_HOME")) home = callvane::PathFromUtf8(*env);
  const std::vector<std::string> args = callvane::CommandLineArguments();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Options act in the order given: --help or --version ends the run at its position, but an
    // unknown option before it has already ended it with 64.
    if (arg == "--help" || arg == "-h" || arg == "/?") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--version") {
      std::cout << "Callvane " << callvane::ProgramVersion() << "\n";
      return 0;
    }
    if (arg == "--headless") {
      headless = true;
      continue;
    }
    if (arg == "--update") {
      update = true;
      continue;
    }
    if (arg == "--configure") {
      configure = true;
      continue;
    }
    // Option and value are kept as a pair for ParseConfigureOptions, and ++i steps over the value.
    // As the last argument, --type has no value, fails this test and is reported below as an
    // unknown option.
    if ((arg == "--type" || arg == "--user") && i + 1 < args.size()) {
      configure_args.push_back(arg);
      configure_args.push_back(args[++i]);
      continue;
    }
    if (arg == "--home" && i + 1 < args.size()) {
      home = callvane::PathFromUtf8(args[++i]);
      continue;
    }
    std::cerr << "Callvane: unknown option '" << arg << "'\n" << kUsage;
    return 64;
  }
  if (home.empty()) home = callvane::ExecutableFolder();
  std::error_code ec;
  // The error code is not looked at here: what counts is whether home is a directory afterwards,
  // whether just created or already there.
  std::filesystem::create_directories(home, ec);
  if (!std::filesystem::is_directory(home, ec)) {
    std::cerr << "Callvane: the program folder " << callvane::PathToUtf8(home) << " cannot be used\n";
    return 66;
  }

  if (configure && update) {
    std::cerr << "Callvane: --update and --configure go separately\n" << kUsage;
    return 64;
  }

  // Configuring needs neither COM nor a window, so it returns before either is set up. The
  // password is passed as a callback, so the prompt appears only if RunConfigureCommand asks for
  // it.
  if (configure) {
    std::string error;
    const auto options = callvane::ParseConfigureOptions(configure_args, error);
    if (!options) {
      std::cerr << "Callvane: " << error << "\n" << kUsage;
      return 64;
    }
    callvane::Settings settings(home);
    callvane::DpapiDataProtector protector;
    return callvane::RunConfigureCommand(
        settings, protector, *options,
        [] { return callvane::ReadConsolePasswordLine("Password: ", std::cerr); }, std::cout, std::cerr);
  }

  // MSXML and the shell want the thread in a single-threaded COM apartment.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int status = 0;
  {
    // The inner scope destroys the program, with the XML parser and browser it owns, before
    // CoUninitialize closes the apartment.
    callvane::Win32Program program(home, headless, std::cerr);
    g_program = &program;
    // Installed after g_program is set and removed before it is cleared, so the handler is
    // registered only while the pointer is valid.
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    status = update ? program.runUpdate(headless ? std::vector<std::string>{"--headless"}
                                                 : std::vector<std::string>{})
                    : program.run();
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    g_program = nullptr;
  }
  // Only a successful CoInitializeEx, S_FALSE included, may be balanced by CoUninitialize.
  if (SUCCEEDED(com)) CoUninitialize();
  return status;
}
