/*
 * In-memory replacements for the platform services: they answer from maps and queues a test fills,
 * and record calls for it to check. Posted window messages and page loads go through the event
 * loop, so they take effect when it runs. A transfer started with execute reports its outcome when
 * the test calls completeExecute.
 */
#include "support/Fakes.h"

#include <algorithm>

namespace callvane::test {

Dialogs::Answer FakeDialogs::messageBox(const std::string& text, Buttons buttons, Icon icon,
                                        const std::string& title) {
  boxes.push_back({text, buttons, icon, title});
  // Runs after the box is recorded and before an answer is taken, so the callback can still queue
  // the answer for this very box.
  if (onShow) onShow(boxes.back());
  if (!answers.empty()) {
    Answer a = answers.front();
    answers.pop_front();
    return a;
  }
  return buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
}

std::optional<std::uint32_t> FakeDialogs::chooseColor(std::uint32_t) {
  return color_answer;
}

std::optional<std::string> FakeDataProtector::protect(const std::string& plain) {
  return "sealed:" + std::string(plain.rbegin(), plain.rend());
}

std::optional<std::string> FakeDataProtector::unprotect(const std::string& blob) {
  if (blob.rfind("sealed:", 0) != 0) return std::nullopt;
  // 7 is the length of the prefix: "sealed:cba" leaves "cba", which reverses to "abc".
  std::string body = blob.substr(7);
  return std::string(body.rbegin(), body.rend());
}

std::optional<std::string> FakeRegistry::readString(const std::string& key, const std::string& name) {
  auto it = strings.find({key, name});
  if (it == strings.end()) return std::nullopt;
  return it->second;
}

std::optional<std::uint32_t> FakeRegistry::readDword(const std::string& key, const std::string& name) {
  auto it = dwords.find({key, name});
  if (it == dwords.end()) return std::nullopt;
  return it->second;
}

bool FakeRegistry::writeDword(const std::string& key, const std::string& name, std::uint32_t value) {
  // Refuses every name under the key and leaves existing values as they were.
  if (read_only_keys.count(key)) return false;
  dwords[{key, name}] = value;
  return true;
}

std::uint32_t FakeWindowSystem::registerWindowMessage(const std::string& name) {
  auto [it, inserted] = atoms_.emplace(name, 0);
  // The size already counts the new entry, hence the - 1: the first name gets the base number, the
  // second the next. A known name keeps its number.
  if (inserted) it->second = kFirstRegisteredMessage + static_cast<std::uint32_t>(atoms_.size() - 1);
  return it->second;
}

WindowHandle FakeWindowSystem::createWindow(const std::string& title, WindowProc proc) {
  const WindowHandle h = next_handle_++;
  windows_[h] = Window{title, std::move(proc)};
  return h;
}

WindowHandle FakeWindowSystem::findWindow(const std::string& title) {
  // Handles are given out in rising order and the map is sorted by them, so the oldest window with
  // the title wins. 0 means none, as handles start above it.
  for (const auto& [h, w] : windows_)
    if (w.title == title) return h;
  return 0;
}

bool FakeWindowSystem::postMessage(WindowHandle hwnd, std::uint32_t msg, std::uintptr_t wParam,
                                   std::intptr_t lParam) {
  // Recorded even when the window does not exist and the post then fails.
  posted.push_back({hwnd, msg, wParam, lParam});
  if (windows_.count(hwnd) == 0) return false;
  // The window is looked up again on delivery, so one destroyed in the meantime just gets no
  // message.
  loop_.post([this, hwnd, msg, wParam, lParam] { sendMessage(hwnd, msg, wParam, lParam); });
  return true;
}

std::intptr_t FakeWindowSystem::sendMessage(WindowHandle hwnd, std::uint32_t msg, std::uintptr_t wParam,
                                            std::intptr_t lParam) {
  auto it = windows_.find(hwnd);
  if (it == windows_.end() || !it->second.proc) return 0;
  WindowProc proc = it->second.proc;  // the procedure may replace itself
  return proc(hwnd, msg, wParam, lParam);
}

WindowProc FakeWindowSystem::setWindowProc(WindowHandle hwnd, WindowProc proc) {
  auto it = windows_.find(hwnd);
  if (it == windows_.end()) return {};
  // After the swap the parameter holds the previous procedure, which is returned so that the new
  // one can pass messages on to it.
  std::swap(it->second.proc, proc);
  return proc;
}

FetchResult FakeInternetTransfer::fetchText(const std::string& url) {
  fetched.push_back(url);
  if (responder) return responder(url);
  auto it = replies.find(url);
  if (it == replies.end()) return FetchResult{"", 0, "Connection refused"};
  return it->second;
}

void FakeInternetTransfer::execute(const std::string& url, const std::string& operation,
                                   const std::string& body, const std::string& headers) {
  const std::string target = url.empty() ? url_ : url;
  executed.push_back({target, operation, body, headers});
  // The reply is fixed here; changing replies before completeExecute does not affect this request.
  current_ = responder ? responder(target)
                       : (replies.count(target) ? replies[target] : FetchResult{"", 0, "Connection refused"});
  read_pos_ = 0;
  executing_ = true;
}

void FakeInternetTransfer::completeExecute() {
  // Cleared before the callbacks, so a handler that asks stillExecuting gets false.
  executing_ = false;
  if (!onStateChanged) return;
  if (!current_.ok()) {
    onStateChanged(icError);
    return;
  }
  onStateChanged(icResponseReceived);
  onStateChanged(icResponseCompleted);
}

std::string FakeInternetTransfer::getHeader(const std::string& name) const {
  // An empty name asks for all headers, one CRLF-ended line each, in name order and without a
  // status line.
  if (name.empty()) {
    std::string all;
    for (const auto& [k, v] : reply_headers) all += k + ": " + v + "\r\n";
    return all;
  }
  auto it = reply_headers.find(name);
  return it == reply_headers.end() ? "" : it->second;
}

std::string FakeInternetTransfer::getChunk(std::size_t max_bytes) {
  // The position is clamped because substr throws past the end. A 10-byte body read by 4 gives 4,
  // 4, 2 and then empty chunks.
  std::string chunk = current_.body.substr(std::min(read_pos_, current_.body.size()), max_bytes);
  read_pos_ += chunk.size();
  return chunk;
}

void FakeWebBrowser::navigate(const std::string& address) {
  navigations.push_back(address);
  load(address, true);
}

void FakeWebBrowser::load(const std::string& address, bool record_history) {
  if (record_history) {
    // Drops the entries ahead of the current one: with three entries and position 0, one is kept
    // and the new address becomes the second.
    history_.resize(std::min(history_.size(), history_pos_ + 1));
    history_.push_back(address);
    history_pos_ = history_.size() - 1;
  }
  // The history has already moved, but location and body change only when this runs.
  loop_.post([this, address] {
    location_ = address;
    if (responder) {
      body_ = responder(address);
    } else {
      auto it = pages.find(address);
      body_ = it == pages.end() ? "" : it->second;
    }
    if (onDocumentComplete) onDocumentComplete(address);
  });
}

bool FakeWebBrowser::goBack() {
  if (history_.empty() || history_pos_ == 0) return false;
  // Not recorded as a new visit, which would cut off the entries goForward needs.
  load(history_[--history_pos_], false);
  return true;
}

bool FakeWebBrowser::goForward() {
  // Adding 1 to the position avoids size() - 1, which would wrap on an empty history.
  if (history_pos_ + 1 >= history_.size()) return false;
  load(history_[++history_pos_], false);
  return true;
}

bool FakeWebBrowser::setFormValue(std::size_t form, const std::string& name, const std::string& value) {
  if (form >= page_forms.size()) return false;
  const auto& fields = page_forms[form].fields;
  if (std::find(fields.begin(), fields.end(), name) == fields.end()) return false;
  form_values_[{form, name}] = value;
  return true;
}

bool FakeWebBrowser::submitForm(std::size_t form) {
  if (form >= page_forms.size()) return false;
  ++submits;
  // Rebuilt on each submit, so it holds this form's values alone. Values set earlier stay in
  // form_values_ and are sent again next time.
  field_values.clear();
  for (const auto& [key, value] : form_values_)
    if (key.first == form) field_values[key.second] = value;
  navigate(page_forms[form].action);
  return true;
}

}  // namespace callvane::test
