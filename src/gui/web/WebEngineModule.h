#pragma once

class QWidget;

namespace callvane {

class WebBrowser;
class WebSession;

// The browser engine lives in a module of its own, loaded when a browser is first needed, so
// that a run which never shows one neither maps the engine's libraries nor pays for them. The
// module exports one C function of this type under kWebEngineFactory: a new browser filling
// host (or a window of its own when host is null), sharing the site session; the caller owns it.
using WebEngineFactory = WebBrowser* (*)(WebSession& session, QWidget* host);
inline constexpr const char* kWebEngineFactory = "callvane_make_webengine_browser";
inline constexpr const char* kWebEngineModuleName = "callvane-webengine.so";

}  // namespace callvane
