#pragma once

#include <filesystem>

#include "app/Config.h"
#include "app/DebugLog.h"
#include "app/Forms.h"
#include "app/MainWindow.h"
#include "app/ProgramState.h"
#include "app/Settings.h"
#include "app/Subsystems.h"
#include "platform/Platform.h"

namespace callvane {

// The application shell: settings, log, configuration, program-wide state and the main
// window, over the given ports. The subsystems (link, lookups, ...) are built on top of it
// by the program's composition (main) or by a test, and wired in through `subsystems`.
class Application {
 public:
  Application(Platform& platform, const std::filesystem::path& program_folder, MainWindowView& view);

  Platform& platform;
  Settings settings;
  DebugLog log;
  Config config;
  ProgramState state;
  Subsystems subsystems;
  Forms forms;
  MainWindow main;
};

}  // namespace callvane
