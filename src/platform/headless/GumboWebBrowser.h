#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/WebBrowser.h"

struct GumboInternalNode;

namespace callvane {

class EventLoop;
class WebSession;

// A browser without a display: pages come through the web session (libcurl, one cookie jar for
// the run), are parsed by gumbo, and give their body as a browser's innerHTML serialises it.
// Scripts do not run. A navigation loads when the loop runs its posted work, so DocumentComplete
// always comes after the call that started it has returned.
class GumboWebBrowser : public WebBrowser {
 public:
  // Nesting deeper than this is cut off before parsing: deep markup makes the parse quadratic.
  static constexpr int kMaxNesting = 512;

  GumboWebBrowser(EventLoop& loop, WebSession& session);
  ~GumboWebBrowser() override;

  void navigate(const std::string& address) override;
  bool goBack() override;
  bool goForward() override;
  void refresh() override;
  void stop() override;
  void setSilent(bool silent) override { silent_ = silent; }
  std::string locationUrl() const override { return location_; }
  std::string bodyInnerHtml() const override;
  void clearBody() override;
  std::vector<Form> forms() const override;
  bool setFormValue(std::size_t form, const std::string& name, const std::string& value) override;
  bool submitForm(std::size_t form) override;

  bool silent() const { return silent_; }

  // The body's inner HTML of an HTML text, as the browser gives it (for tests and tools).
  static std::string BodyInnerHtml(const std::string& html);

 private:
  struct Document;
  struct Load {
    std::string method;
    std::string url;
    std::string body;
  };
  std::vector<GumboInternalNode*> FormNodes() const;
  std::string FormAction(const GumboInternalNode* form) const;
  void start(Load load, bool record_history);
  void perform(const Load& load);

  EventLoop& loop_;
  WebSession& session_;
  std::unique_ptr<Document> document_;
  std::string location_;
  bool silent_ = false;
  std::vector<std::string> history_;
  std::size_t history_pos_ = 0;
  // A posted load runs only while its generation is current: stop() and a newer load cancel it.
  std::uint64_t generation_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace callvane
