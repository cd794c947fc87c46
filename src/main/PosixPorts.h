#pragma once

#include <iosfwd>

#include "platform/headless/WebSession.h"
#include "platform/headless/WebSessionTransfer.h"
#include "platform/posix/CurlInternetTransfer.h"
#include "platform/posix/NullRegistry.h"
#include "platform/posix/PosixClock.h"
#include "platform/posix/PosixInstanceLock.h"
#include "platform/posix/PosixWindowSystem.h"
#include "platform/posix/PugiXmlParser.h"
#include "platform/posix/SodiumDataProtector.h"

namespace callvane {

class Application;
class EventLoop;

// The Linux ports the headless and the windowed program share, over the program's own event
// loop (which must outlive them). The loop, dialogs, shell and main window browser are the
// program's.
struct PosixPorts {
  PosixPorts(EventLoop& loop, std::ostream& err);
  PosixPorts(const PosixPorts&) = delete;
  PosixPorts& operator=(const PosixPorts&) = delete;

  // Refused link datagrams go to app's debug log; what silences the link is said once, on err
  // and in the debug log.
  void ReportLinkTrouble(Application& app, std::ostream& err);

  PosixClock clock;
  SodiumDataProtector protector;
  NullRegistry registry;
  PosixWindowSystem windows;
  PosixInstanceLock instance;
  PugiXmlParser xml;
  CurlInternetTransfer inet;
  // The main window's browser and the web lookup's own requests share one site session.
  WebSession web_session;
  WebSessionTransfer web_inet;
  // The extended window's own transfer control (the biography).
  CurlInternetTransfer extended_inet;
};

}  // namespace callvane
