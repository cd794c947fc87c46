#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/WebBrowser.h"

class QWidget;

namespace callvane {

class WebEngineBrowser;
class WebSession;

// The extended window's browser engine (Qt WebEngine, in the engine's module). Map pages are
// the program's own and may load the installed Leaflet, the tiles and the geocoder; the
// biography, HTML from the service, is shown with its scripts kept away from local files.
class ExtendedEngineBrowser : public WebBrowser {
 public:
  ExtendedEngineBrowser(WebSession& session, QWidget* host);
  ~ExtendedEngineBrowser() override;

  void navigate(const std::string& address) override;
  bool goBack() override;
  bool goForward() override;
  void refresh() override;
  void stop() override;
  void setSilent(bool silent) override;
  std::string locationUrl() const override;
  std::string bodyInnerHtml() const override;
  void clearBody() override;
  std::vector<Form> forms() const override;
  bool setFormValue(std::size_t form, const std::string& name, const std::string& value) override;
  bool submitForm(std::size_t form) override;

 private:
  std::unique_ptr<WebEngineBrowser> engine_;
};

// The module's export: a new extended-window browser filling host; the caller owns it.
using ExtendedEngineFactory = WebBrowser* (*)(WebSession& session, QWidget* host);
inline constexpr const char* kExtendedEngineFactory = "callvane_make_extended_browser";

}  // namespace callvane
