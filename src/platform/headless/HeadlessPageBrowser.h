#pragma once

#include <string>
#include <vector>

#include "platform/WebBrowser.h"

namespace callvane {

// The extended window's browser without a display: it shows nothing and keeps the address of
// the page it would show. Local pages are written all the same, for the default browser.
class HeadlessPageBrowser : public WebBrowser {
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
