#pragma once

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/MainWindowControls.h"
#include "platform/Platform.h"
#include "platform/win32/Win32MainWindowView.h"

namespace callvane {

// The program put together for Windows: the Win32 adapters, the application shell and its
// subsystems. The main window is a real top-level window that Logger32 finds and posts to,
// drawn with its compact face; --headless keeps it hidden.
class Win32Program {
 public:
  // headless: message boxes go to err and answer at once, for scripts and services.
  Win32Program(const std::filesystem::path& program_folder, bool headless, std::ostream& err);
  ~Win32Program();

  // Start-up, then the message loop until the main window closes. The process's exit status.
  int run();
  // The download window's steps with the user's consent given on the command line: check,
  // download, verify, unpack, start the installer (with installer_arguments after --home DIR),
  // then ask a running copy to close so the installer can replace it. No main window is loaded.
  // 0 when the installer took over or there was nothing to install.
  int runUpdate(const std::vector<std::string>& installer_arguments);
  // Closes the main window from another thread (Ctrl+C, log-off): the normal shutdown.
  void requestClose();

 private:
  void WireBrowser(Win32MainWindowView& view);
  // Once at a headless start of the web page type: what it can read and how to make it work.
  void TellHeadlessPageLimits();

  struct Ports;
  struct Components;
  std::unique_ptr<Ports> ports_;
  Platform platform_;
  std::unique_ptr<HeadlessFormView<MainControl>> view_;
  Application app_;
  std::unique_ptr<Components> components_;
  std::ostream& err_;
  bool headless_;
};

}  // namespace callvane
