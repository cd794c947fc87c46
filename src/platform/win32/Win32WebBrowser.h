#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/WebBrowser.h"

namespace callvane {

class EventLoop;
class Win32BrowserSite;

// The embedded browser on the system's WebBrowser control (IWebBrowser2), hosted in a window
// of its own that fills its place. Its cookies are the process's WinINet ones, so the program's
// own requests share its site session. The getters read the document as it is now. Events
// that the control raises inside one of these calls are passed on once the call has returned.
// The thread must be in a single-threaded COM apartment. UI thread only.
class Win32WebBrowser : public WebBrowser {
 public:
  // The control made in place (an HWND it fills; a hidden window of its own when null). Null,
  // with the reason in error, when the system cannot make or show it.
  static std::unique_ptr<Win32WebBrowser> Create(EventLoop& loop, void* place, std::string& error);
  ~Win32WebBrowser() override;
  Win32WebBrowser(const Win32WebBrowser&) = delete;
  Win32WebBrowser& operator=(const Win32WebBrowser&) = delete;

  void navigate(const std::string& address) override;
  bool goBack() override;
  bool goForward() override;
  void refresh() override;
  void stop() override;
  void setSilent(bool silent) override;
  std::string locationUrl() const override;
  std::string bodyInnerHtml() const override;
  void clearBody() override;
  // The document's forms: their actions resolved against the page's address, and the names of
  // their input, text area and list fields. Kept as read, for the calls below.
  std::vector<Form> forms() const override;
  // Only for a field named in forms() of a form whose action is still the one read there.
  bool setFormValue(std::size_t form, const std::string& name, const std::string& value) override;
  // Only such a form, and only when it is sent to a web address.
  bool submitForm(std::size_t form) override;

  // The window the control stands in (an HWND).
  void* window() const { return window_; }
  // A key message (a MSG) for a window inside one of these controls, offered to that control
  // first, as a container does for its active object (Tab between a page's fields, its
  // shortcuts); true when the control took it and it is not to be dispatched.
  static bool TakeKey(const void* message);
  // For that window's procedure: the control takes the window's new size.
  void resized();

 private:
  explicit Win32WebBrowser(EventLoop& loop);
  bool open(void* place, std::string& error);
  void documentComplete(void* frame, const std::string& address);
  bool isTop(void* frame) const;
  // Counts the calls into the control under way, so that their events wait for them.
  class Calling;

  struct Com;
  EventLoop& loop_;
  std::unique_ptr<Com> com_;
  Win32BrowserSite* site_ = nullptr;
  void* window_ = nullptr;
  bool own_window_ = false;
  int calling_ = 0;
  // The top document could not be loaded: what shows is the control's error page, which the
  // program reads as no document.
  bool failed_ = false;
  mutable std::vector<Form> read_forms_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace callvane
