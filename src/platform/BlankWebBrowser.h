#pragma once

#include <string>
#include <vector>

#include "platform/WebBrowser.h"

namespace callvane {

// A browser with no engine behind it: it keeps the address it was sent to, shows and loads
// nothing, so no document ever completes. For windows that have no place to show pages (no
// display, no engine module, no hosted browser control); local pages are written all the same.
class BlankWebBrowser : public WebBrowser {
 public:
  void navigate(const std::string& address) override { location_ = address; }
  bool goBack() override { return false; }
  bool goForward() override { return false; }
  void refresh() override {}
  void stop() override {}
  void setSilent(bool) override {}
  std::string locationUrl() const override { return location_; }
  std::string bodyInnerHtml() const override { return {}; }
  void clearBody() override {}
  std::vector<Form> forms() const override { return {}; }
  bool setFormValue(std::size_t, const std::string&, const std::string&) override { return false; }
  bool submitForm(std::size_t) override { return false; }

 private:
  std::string location_;
};

}  // namespace callvane
