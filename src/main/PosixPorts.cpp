/*
 * Builds the Linux ports over one event loop and sends link failures to the error stream and debug
 * log. Construction comes before an Application exists, so the callbacks that need one are hooked
 * up by a separate, later call.
 */
#include "main/PosixPorts.h"

#include <ostream>
#include <string>

#include "app/Application.h"
#include "platform/posix/RuntimeDir.h"

namespace callvane {

// web_session is declared ahead of web_inet, so it already exists when web_inet takes it.
PosixPorts::PosixPorts(EventLoop& loop, std::ostream& err)
    : windows(loop, UserRuntimeDir().value_or(std::filesystem::path())),
      inet(loop),
      web_inet(loop, web_session),
      extended_inet(loop) {
  if (windows.folder().empty())
    err << "callvane: no private runtime folder; Logger32 cannot reach this program\n";
}

void PosixPorts::ReportLinkTrouble(Application& app, std::ostream& err) {
  // Both callbacks keep references, so app and err must outlive their use.
  windows.onDropped = [&app](const std::string& reason, std::uint64_t dropped) {
    if (app.log.Debug)
      app.log.DebugWrite("WindowSystem dropped datagram -> ",
                         reason + " (" + std::to_string(dropped) + " so far)");
  };
  windows.onTrouble = [&app, &err](const std::string& what) {
    err << "callvane: " << what << "\n";
    if (app.log.Debug) app.log.DebugWrite("WindowSystem trouble -> ", what);
  };
}

}  // namespace callvane
