#include "app/Application.h"

#include "platform/EventLoop.h"

namespace callvane {

Application::Application(Platform& platform_ports, const std::filesystem::path& program_folder,
                         MainWindowView& view)
    : platform(platform_ports),
      settings(program_folder),
      log(program_folder, platform_ports.clock),
      config(Config::Load(settings)),
      main(platform_ports, settings, log, state, subsystems, forms, view) {
  // The process ends when its last window has closed.
  forms.onLastClosed = [this] { platform.loop.quit(); };
}

}  // namespace callvane
