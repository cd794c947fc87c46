#pragma once

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/MainWindowControls.h"
#include "platform/Platform.h"
#include "platform/headless/HeadlessFormView.h"

namespace callvane {

// The program put together: the Linux adapters, the application shell and its subsystems.
class Program {
 public:
  Program(const std::filesystem::path& program_folder, std::ostream& err);
  ~Program();

  // Start-up, then the event loop until the main window closes. The process's exit status:
  // 0 after a normal end, non-zero when the program ended because of an error (the service
  // refused the login, a lookup got no answer in time), which is then said on err with what
  // to do about it.
  int run();
  // The download window's steps with the user's consent given on the command line: check,
  // download, verify, unpack, start the installer (with installer_arguments after --home DIR),
  // then ask a running copy to close so the installer can replace it. No main window is loaded.
  // 0 when the installer took over or there was nothing to install.
  int runUpdate(const std::vector<std::string>& installer_arguments);
  // Closes the main window from outside (a signal): the normal shutdown.
  void requestClose();

 private:
  struct Ports;
  struct Components;
  std::unique_ptr<Ports> ports_;
  Platform platform_;
  HeadlessFormView<MainControl> view_;
  Application app_;
  std::unique_ptr<Components> components_;
  std::ostream& err_;
  bool timed_out_ = false;
};

}  // namespace callvane
