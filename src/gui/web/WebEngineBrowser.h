#pragma once

#include <QPointer>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/WebBrowser.h"

class QWebEngineProfile;
class QWebEngineView;
class QWidget;

namespace callvane {

class SilentWebEnginePage;
class SiteCookieBridge;
class WebSession;

// The embedded browser on Qt WebEngine. Its profile keeps everything in memory for the run and
// shares its cookies with the web session, so a login in either serves both. The engine works
// asynchronously: when a document has loaded, its body (and the names and forms in it) is read
// in one script call, and DocumentComplete is raised when that answer has arrived; the getters
// answer from that snapshot. Scripts of the program run in their own world, out of the page's
// reach. UI thread only.
class WebEngineBrowser : public WebBrowser {
 public:
  // host: the main window's place for the browser; the view fills it. Without one the view is
  // a window of its own, not shown.
  explicit WebEngineBrowser(WebSession& session, QWidget* host = nullptr);
  ~WebEngineBrowser() override;
  WebEngineBrowser(const WebEngineBrowser&) = delete;
  WebEngineBrowser& operator=(const WebEngineBrowser&) = delete;

  void navigate(const std::string& address) override;
  bool goBack() override;
  bool goForward() override;
  void refresh() override;
  void stop() override;
  void setSilent(bool silent) override;
  std::string locationUrl() const override { return snapshot_.location; }
  std::string bodyInnerHtml() const override { return snapshot_.html; }
  void clearBody() override;
  // The document's forms as it was read: resolved action and field names in document order.
  std::vector<Form> forms() const override { return snapshot_.forms; }
  // Sets the named field of the form at that index; false when there is none.
  bool setFormValue(std::size_t form, const std::string& name, const std::string& value) override;
  // Submits the form at that index as the page would; false when there is none, or when it
  // would not be sent to a web address.
  bool submitForm(std::size_t form) override;

  // The value of the first element of that name as the document was read, with the values set
  // since; "" when there is none.
  std::string elementValue(const std::string& name) const;

  QWebEngineView* view() const;
  QWebEngineProfile& profile() const { return *profile_; }

 private:
  struct Snapshot {
    std::string location;
    std::string html;
    // Value by element name or id, first element of each.
    std::map<std::string, std::string> values;
    std::vector<Form> forms;
  };
  void loadStarted();
  void loadFinished(bool ok);
  void runScript(const std::string& script);

  std::unique_ptr<QWebEngineProfile> profile_;
  std::unique_ptr<SiteCookieBridge> cookies_;
  std::unique_ptr<SilentWebEnginePage> page_;
  QPointer<QWebEngineView> view_;
  Snapshot snapshot_;
  // Each load gets a number; a body read for an older load is dropped when it arrives.
  std::uint64_t load_ = 0;
  bool stopped_ = false;
};

}  // namespace callvane
