#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/DataProtector.h"
#include "platform/Dialogs.h"
#include "platform/EventLoop.h"
#include "platform/InstanceLock.h"
#include "platform/InternetTransfer.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/WebBrowser.h"
#include "platform/WindowSystem.h"

namespace callvane::test {

class FakeClock : public Clock {
 public:
  LocalDateTime now() const override { return now_; }
  void set(const LocalDateTime& t) { now_ = t; }

 private:
  LocalDateTime now_{2026, 12, 16, 9, 30, 0};
};

// Records every box; answers with the next scripted answer, else the default (Ok or Yes).
// onShow runs while the box is "up", as a modal box pumps events.
class FakeDialogs : public Dialogs {
 public:
  struct Box {
    std::string text;
    Buttons buttons;
    Icon icon;
    std::string title;
  };
  Answer messageBox(const std::string& text, Buttons buttons, Icon icon, const std::string& title) override;
  std::optional<std::uint32_t> chooseColor(std::uint32_t initial) override;
  void setClipboardText(const std::string& text) override { clipboard = text; }

  std::vector<Box> boxes;
  std::deque<Answer> answers;
  std::optional<std::uint32_t> color_answer;
  std::string clipboard;
  std::function<void(const Box&)> onShow;
};

class FakeShell : public Shell {
 public:
  bool open(const std::string& target) override {
    opened.push_back(target);
    return result;
  }
  std::vector<std::string> opened;
  bool result = true;
};

// Reversible and recognisable: "sealed:" followed by the text reversed.
class FakeDataProtector : public DataProtector {
 public:
  std::optional<std::string> protect(const std::string& plain) override;
  std::optional<std::string> unprotect(const std::string& blob) override;
};

class FakeRegistry : public Registry {
 public:
  std::optional<std::string> readString(const std::string& key, const std::string& name) override;
  std::optional<std::uint32_t> readDword(const std::string& key, const std::string& name) override;
  bool writeDword(const std::string& key, const std::string& name, std::uint32_t value) override;

  std::map<std::pair<std::string, std::string>, std::string> strings;
  std::map<std::pair<std::string, std::string>, std::uint32_t> dwords;
  std::set<std::string> read_only_keys;
};

// Holders are shared by every FakeInstanceLock given the same set, as copies of one program would.
class FakeInstanceLock : public InstanceLock {
 public:
  explicit FakeInstanceLock(std::set<std::string>& held) : held_(held) {}
  bool acquire(const std::string& folder) override { return held_.insert(folder).second; }

 private:
  std::set<std::string>& held_;
};

// Window messages within the test process; posted messages reach the procedure through the loop.
class FakeWindowSystem : public WindowSystem {
 public:
  explicit FakeWindowSystem(EventLoop& loop) : loop_(loop) {}
  std::uint32_t registerWindowMessage(const std::string& name) override;
  WindowHandle createWindow(const std::string& title, WindowProc proc) override;
  void destroyWindow(WindowHandle hwnd) override { windows_.erase(hwnd); }
  WindowHandle findWindow(const std::string& title) override;
  bool postMessage(WindowHandle hwnd, std::uint32_t msg, std::uintptr_t wParam,
                   std::intptr_t lParam) override;
  std::intptr_t sendMessage(WindowHandle hwnd, std::uint32_t msg, std::uintptr_t wParam,
                            std::intptr_t lParam) override;
  WindowProc setWindowProc(WindowHandle hwnd, WindowProc proc) override;
  // As on Linux, raising another program's window is refused unless can_raise is set.
  bool setForegroundWindow(WindowHandle hwnd) override {
    foreground.push_back(hwnd);
    return can_raise && windows_.count(hwnd) != 0;
  }
  bool can_raise = false;

  struct Posted {
    WindowHandle hwnd;
    std::uint32_t msg;
    std::uintptr_t wParam;
    std::intptr_t lParam;
  };
  std::vector<Posted> posted;
  std::vector<WindowHandle> foreground;

 private:
  struct Window {
    std::string title;
    WindowProc proc;
  };
  EventLoop& loop_;
  std::map<std::string, std::uint32_t> atoms_;
  std::map<WindowHandle, Window> windows_;
  WindowHandle next_handle_ = 0x100;
};

// Scripted replies by exact address; unknown addresses fail as a refused connection.
class FakeInternetTransfer : public InternetTransfer {
 public:
  FetchResult fetchText(const std::string& url) override;
  void execute(const std::string& url, const std::string& operation, const std::string& body,
               const std::string& headers) override;
  void setUrl(const std::string& url) override { url_ = url; }
  std::string url() const override { return url_; }
  bool stillExecuting() const override { return executing_; }
  std::string getHeader(const std::string& name) const override;
  std::string getChunk(std::size_t max_bytes) override;
  long responseCode() const override { return current_.status; }
  std::string responseInfo() const override { return current_.error; }
  void cancel() override { executing_ = false; }

  // Finishes a started request: raises the state changes on the spot.
  void completeExecute();

  std::map<std::string, FetchResult> replies;
  std::function<FetchResult(const std::string& url)> responder;
  std::map<std::string, std::string> reply_headers;
  std::vector<std::string> fetched;
  struct Executed {
    std::string url, operation, body, headers;
  };
  std::vector<Executed> executed;

 private:
  std::string url_;
  bool executing_ = false;
  FetchResult current_;
  std::size_t read_pos_ = 0;
};

// Pages by address; navigation completes when the loop runs posted work.
class FakeWebBrowser : public WebBrowser {
 public:
  explicit FakeWebBrowser(EventLoop& loop) : loop_(loop) {}
  void navigate(const std::string& address) override;
  bool goBack() override;
  bool goForward() override;
  void refresh() override { navigate(location_); }
  void stop() override { ++stops; }
  void setSilent(bool silent) override { this->silent = silent; }
  std::string locationUrl() const override { return location_; }
  std::string bodyInnerHtml() const override { return body_; }
  void clearBody() override { body_.clear(); }
  std::vector<Form> forms() const override { return page_forms; }
  bool setFormValue(std::size_t form, const std::string& name, const std::string& value) override;
  bool submitForm(std::size_t form) override;

  std::map<std::string, std::string> pages;
  // When set, gives the page of every address instead of `pages` (pages that change as a site would).
  std::function<std::string(const std::string& address)> responder;
  std::vector<std::string> navigations;
  // The forms of every page, each submitted to its action.
  std::vector<Form> page_forms;
  // The values set in the form submitted last, by field name.
  std::map<std::string, std::string> field_values;
  int submits = 0;
  int stops = 0;
  bool silent = false;

 private:
  void load(const std::string& address, bool record_history);
  EventLoop& loop_;
  std::string location_;
  std::string body_;
  std::vector<std::string> history_;
  std::size_t history_pos_ = 0;
  std::map<std::pair<std::size_t, std::string>, std::string> form_values_;
};

}  // namespace callvane::test
