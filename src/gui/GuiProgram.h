#pragma once

#include <filesystem>
#include <iosfwd>
#include <memory>

#include "app/Application.h"
#include "gui/QtMainWindowView.h"
#include "platform/Platform.h"

namespace callvane {

// The windowed program: the Linux adapters with Qt's loop, dialogs and windows, the
// application shell, its subsystems, the setup panels and the About window. Needs a
// QApplication made before it.
class GuiProgram {
 public:
  GuiProgram(const std::filesystem::path& program_folder, std::ostream& err);
  ~GuiProgram();

  // Start-up, then the event loop until the main window closes. The process's exit status.
  int run();
  // Closes the main window from any thread (a signal): the normal shutdown.
  void requestClose();

  Application& application() { return app_; }
  QtMainWindowView& view() { return view_; }

 private:
  struct Ports;
  struct Components;
  std::unique_ptr<Ports> ports_;
  Platform platform_;
  QtMainWindowView view_;
  Application app_;
  std::unique_ptr<Components> components_;
};

}  // namespace callvane
