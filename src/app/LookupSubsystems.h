#pragma once

#include <optional>

#include "extended/ExtendedWindow.h"
#include "link/LookupHook.h"
#include "link/ResultRecord.h"
#include "platform/BrowserEmulation.h"
#include "weblookup/WebLookup.h"
#include "xmllookup/XmlLookup.h"
#include "xmllookup/XmlSession.h"

namespace callvane {

class Application;
class ExtendedView;
class InternetTransfer;
class WebBrowser;

// What a platform supplies for the subsystems beyond the application's own ports. A part
// left out is not built on that platform.
struct SubsystemToolkit {
  // The web lookup's own requests; they must share the main window browser's site session.
  InternetTransfer* web_inet = nullptr;
  // The extended information window's view, browser and transfer control (all three or none).
  ExtendedView* extended_view = nullptr;
  WebBrowser* extended_browser = nullptr;
  InternetTransfer* extended_inet = nullptr;
};

// The subsystems every program builds on the application shell, wired to each other and into
// `app.subsystems`: the Logger32 link, the result record, both lookup types, the browser
// emulation setting and the extended window. The per-platform parts (setup panels or their
// stand-in, updates, the About window) are wired by the program next to these.
class LookupSubsystems {
 public:
  LookupSubsystems(Application& app, const SubsystemToolkit& toolkit);
  LookupSubsystems(const LookupSubsystems&) = delete;
  LookupSubsystems& operator=(const LookupSubsystems&) = delete;

  // Logger32 link: the request hook on the main window.
  LookupHook hook;
  // The result record and its hand-off, shared by the lookups.
  ResultRecord record;
  // XML data service lookup.
  XmlSession xml_session;
  XmlLookup xml_lookup;
  // Browser emulation setting.
  BrowserEmulation emulation;
  // The web page lookup, where the platform gives it a transfer.
  std::optional<WebLookup> web_lookup;
  // The extended information window, where the platform gives it a view.
  std::optional<frmExtended> extended;
};

}  // namespace callvane
