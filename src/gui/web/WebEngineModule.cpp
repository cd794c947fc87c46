#include "gui/web/WebEngineModule.h"

#include "gui/web/WebEngineBrowser.h"

extern "C" __attribute__((visibility("default"))) callvane::WebBrowser* callvane_make_webengine_browser(
    callvane::WebSession& session, QWidget* host) {
  return new callvane::WebEngineBrowser(session, host);
}

// The loader looks the factory up by name: keep the two in step.
static_assert(sizeof(callvane::WebEngineFactory) == sizeof(&callvane_make_webengine_browser));
