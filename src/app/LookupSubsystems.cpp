/*
 * Builds the lookup subsystems around one Application and connects them by storing callbacks in
 * app.subsystems, in app.settings and in each other. The result record is built before the XML and
 * web lookups because both are given access to it. Several of the stored callbacks capture this
 * object, so it must stay alive for as long as the application may call them.
 */
#include "app/LookupSubsystems.h"

#include <string>
#include <string_view>

#include "app/Application.h"
#include "platform/Dialogs.h"

namespace callvane {

LookupSubsystems::LookupSubsystems(Application& app, const SubsystemToolkit& toolkit)
    : hook(app),
      record(app),
      xml_session(app, record),
      xml_lookup(app, xml_session, record),
      emulation(app.platform.registry, app.platform.dialogs, app.log, app.state.BrowserMajorVersion) {
  hook.Wire(app.subsystems);
  WireXmlLookup(app.subsystems, xml_session, xml_lookup);
  app.subsystems.SetupBrowserEmulation = [this] { emulation.SetupBrowserEmulation(); };
  if (toolkit.web_inet) {
    web_lookup.emplace(
        app, app.platform.browser, *toolkit.web_inet,
        WebLookup::RecordOutput{[this](std::string_view v) { record.LogRecordAppend(v); },
                                [this](std::string_view tag) { return record.HandOffRecord(tag); }});
    web_lookup->Attach();
  }
  // With fewer than all three parts, extended stays empty and the XML lookup's SetExtendedText is
  // not set here.
  if (toolkit.extended_view && toolkit.extended_browser && toolkit.extended_inet) {
    extended.emplace(app, *toolkit.extended_view, *toolkit.extended_browser, *toolkit.extended_inet);
    extended->Attach();
    xml_lookup.SetExtendedText = [this](const std::string& reply) { extended->SetExtendedText(reply); };
  }
  // The user hears once of settings that could not be stored.
  app.settings.onWriteFailed = [&app](const std::string& key, const std::string& why) {
    if (app.log.Debug) app.log.DebugWrite("WriteIniValue failed -> ", key + ": " + why);
    app.platform.dialogs.messageBox("Callvane could not store the setting " + key + ": " + why +
                                        ". Changes are kept only until Callvane ends.",
                                    Dialogs::Buttons::Ok, Dialogs::Icon::Exclamation, "Callvane");
  };
}

}  // namespace callvane
