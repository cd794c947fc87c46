/*
 * Runs one transfer at a time on a worker thread and reports its states through the event loop.
 * Each execute() makes a Request shared by the worker, the posted callbacks and current_, so an
 * old one stays valid until its last user lets go. Callbacks compare their Request with current_
 * and check alive_, which silences results that were cancelled, replaced or outlived by the
 * object. Headers and body are read under the body's mutex.
 */
#include "platform/BackgroundTransfer.h"

#include <algorithm>

#include "platform/EventLoop.h"
#include "platform/TextCompare.h"

namespace callvane {

struct BackgroundTransfer::Request {
  TransferExchange exchange;
  // Read and written on the UI thread only.
  bool executing = true;
  std::size_t read_pos = 0;
  TransferOutcome outcome;
};

BackgroundTransfer::BackgroundTransfer(EventLoop& loop) : loop_(loop) {}

BackgroundTransfer::~BackgroundTransfer() {
  // Expires the callbacks still queued in the loop before waiting. Unlike stop(), this does not
  // abort, so a running perform() is waited out.
  alive_.reset();
  join();
}

void BackgroundTransfer::stop() {
  // alive_ is not renewed, so no state is reported after stop(), even for a later execute().
  alive_.reset();
  cancel();
  join();
}

void BackgroundTransfer::join() {
  if (worker_.joinable()) worker_.join();
}

void BackgroundTransfer::execute(const std::string& url, const std::string& operation,
                                 const std::string& body, const std::string& headers) {
  cancel();
  // cancel() joins only when interrupt() returns true, and assigning to a thread that is still
  // joinable would terminate the process.
  join();
  const std::string target = url.empty() ? url_ : url;
  auto request = std::make_shared<Request>();
  current_ = request;
  // Posted before the worker starts, so it is queued ahead of the final states.
  raise(request, icConnecting);
  worker_ =
      std::thread([this, alive = std::weak_ptr<bool>(alive_), request, target, operation, body, headers] {
        TransferOutcome outcome = perform(target, operation, body, headers, request->exchange);
        if (request->exchange.abort) return;
        loop_.post([this, alive, request, outcome] {
          // alive is tested first because current_ may be read only while this object exists.
          if (alive.expired() || request != current_) return;  // gone, cancelled or replaced meanwhile
          // Outcome and flag are set before the handlers run, so a handler already sees the
          // response code and stillExecuting() false.
          request->outcome = outcome;
          request->executing = false;
          if (!outcome.error.empty()) {
            if (onStateChanged) onStateChanged(icError);
            return;
          }
          if (onStateChanged) onStateChanged(icResponseReceived);
          // The handler just called may have cancelled or started another transfer, so the request
          // is checked again.
          if (request == current_ && onStateChanged) onStateChanged(icResponseCompleted);
        });
      });
}

void BackgroundTransfer::raise(const std::shared_ptr<Request>& request, State state) {
  loop_.post([this, alive = std::weak_ptr<bool>(alive_), request, state] {
    if (!alive.expired() && request == current_ && onStateChanged) onStateChanged(state);
  });
}

bool BackgroundTransfer::stillExecuting() const {
  return current_ != nullptr && current_->executing;
}

std::string BackgroundTransfer::getHeader(const std::string& name) const {
  if (!current_) return "";
  std::string headers;
  {
    std::lock_guard lock(current_->exchange.body.mutex);
    headers = current_->exchange.headers;
  }
  return name.empty() ? headers : HeaderValue(headers, name);
}

std::string BackgroundTransfer::getChunk(std::size_t max_bytes) {
  if (!current_) return "";
  std::lock_guard lock(current_->exchange.body.mutex);
  const std::string& body = current_->exchange.body.text;
  // With a 10-byte body and max_bytes 4, successive calls return 4, 4, 2 and then 0 bytes. An
  // empty chunk during execution may only mean that nothing new has arrived.
  const std::size_t pos = std::min(current_->read_pos, body.size());
  std::string chunk = body.substr(pos, max_bytes);
  current_->read_pos = pos + chunk.size();
  return chunk;
}

long BackgroundTransfer::responseCode() const {
  return current_ ? current_->outcome.status : 0;
}

std::string BackgroundTransfer::responseInfo() const {
  return current_ ? current_->outcome.error : "";
}

void BackgroundTransfer::cancel() {
  if (current_) {
    // Set before interrupt(), so a worker that wakes from it finds the flag and posts nothing.
    current_->exchange.abort = true;
    if (interrupt(current_->exchange)) join();
  }
  current_.reset();
}

// The first matching name wins, ignoring case; lines without a colon, such as a status line, are
// skipped. "Content-Length: 42\r\n" gives "42". A missing header and an empty one both give "".
std::string HeaderValue(std::string_view headers, std::string_view name) {
  for (std::size_t start = 0; start < headers.size();) {
    std::size_t end = headers.find('\n', start);
    if (end == std::string_view::npos) end = headers.size();
    const std::string_view line = headers.substr(start, end - start);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && EqualsNoCase(line.substr(0, colon), name)) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.remove_suffix(1);
      return std::string(value);
    }
    start = end + 1;
  }
  return "";
}

}  // namespace callvane
