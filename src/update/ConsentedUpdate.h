#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/WindowSystem.h"

namespace callvane {

class Application;
class DownloadWindow;
class UpdateCheck;

// How a program runs the update asked for on its command line.
struct ConsentedUpdate {
  // The program's name at the start of each line it writes.
  std::string program_name;
  // Why this copy cannot replace its own files; empty when it can.
  std::function<std::string()> why_not_self_updating;
  // Called with the running copy's main window (0 when none runs) before anything is downloaded.
  std::function<void(WindowHandle running)> before_download;
};

// The user's consent given on the command line: checks for a newer version and, when this copy
// can update itself, downloads, verifies and starts the installer, then asks the running copy (if
// any) to close. Returns the program's exit status; what happened is told on err.
int RunConsentedUpdate(Application& app, UpdateCheck& update, DownloadWindow& download,
                       const std::vector<std::string>& installer_arguments, const ConsentedUpdate& how,
                       std::ostream& err);

}  // namespace callvane
