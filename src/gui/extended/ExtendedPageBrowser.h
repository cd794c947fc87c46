#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/WebBrowser.h"

class QWidget;

namespace callvane {

class EventLoop;
class OnDemandWebBrowser;
class WebSession;

// The extended window's browser in the windowed program: made when a page other than the
// blank or the empty one is first shown, from the browser engine's module, in the window's
// browser area. It shares nothing with the site login. When the engine cannot be loaded the
// pages are still written, and shown nowhere; onTrouble says why.
class ExtendedPageBrowser : public WebBrowser {
 public:
  using Factory = std::function<std::unique_ptr<WebBrowser>(WebSession& session, QWidget& host)>;

  // Without a factory the engine comes from its module. The host is asked for when the
  // engine is made.
  ExtendedPageBrowser(EventLoop& loop, std::function<QWidget&()> host, Factory factory = {});
  ExtendedPageBrowser(EventLoop& loop, QWidget& host, Factory factory = {});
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

  bool created() const;
  std::function<void(const std::string& what)> onTrouble;

 private:
  std::unique_ptr<WebBrowser> make();

  EventLoop& loop_;
  std::function<QWidget&()> host_;
  Factory factory_;
  std::unique_ptr<WebSession> session_;
  std::unique_ptr<OnDemandWebBrowser> browser_;
};

}  // namespace callvane
