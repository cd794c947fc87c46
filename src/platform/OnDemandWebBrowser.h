#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/WebBrowser.h"

namespace callvane {

class EventLoop;

// A browser made on first real use, so that a run which never shows one never starts a browser
// engine. Until then "about:blank" (and a file of the blank-page name, when one is given) is
// answered here as an empty page, its DocumentComplete posted to the loop, and Silent is kept for
// the browser to come; any other load makes the browser. The events set on this object are
// passed on by the browser once it exists.
class OnDemandWebBrowser : public WebBrowser {
 public:
  using Factory = std::function<std::unique_ptr<WebBrowser>()>;

  // blank_page_file: the file name of a page written to be empty, shown as "about:blank" until
  // the browser exists.
  OnDemandWebBrowser(EventLoop& loop, Factory factory, std::string blank_page_file = {});
  ~OnDemandWebBrowser() override;

  // The browser, made now if it is not there yet.
  WebBrowser& browser();
  bool created() const { return browser_ != nullptr; }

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
  EventLoop& loop_;
  Factory factory_;
  std::string blank_page_file_;
  std::unique_ptr<WebBrowser> browser_;
  bool silent_ = false;
  std::string location_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace callvane
