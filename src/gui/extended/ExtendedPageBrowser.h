#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/WebBrowser.h"

class QWidget;

namespace callvane {

class EventLoop;
class OnDemandWebBrowser;
class WebEngineBrowser;
class WebSession;

// The extended window's browser: Qt WebEngine in the window's browser area, made when a page
// other than the blank one is first shown. It shares nothing with the site login. Map pages may
// load the installed Leaflet and the map tiles; the biography, HTML from the service, is shown
// with its scripts kept away from local files.
class ExtendedPageBrowser : public WebBrowser {
 public:
  ExtendedPageBrowser(EventLoop& loop, QWidget& host);
  ~ExtendedPageBrowser() override;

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

  // The engine, once made (tests read its page).
  WebEngineBrowser* engine() const { return engine_; }

 private:
  void AllowFor(const std::string& address);

  QWidget& host_;
  std::unique_ptr<WebSession> session_;
  WebEngineBrowser* engine_ = nullptr;
  std::unique_ptr<OnDemandWebBrowser> browser_;
};

}  // namespace callvane
