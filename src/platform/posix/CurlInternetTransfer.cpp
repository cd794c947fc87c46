#include "platform/posix/CurlInternetTransfer.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/EventLoop.h"
#include "platform/TextCompare.h"
#include "platform/posix/CurlEasy.h"

namespace callvane {
namespace {

// What one transfer collects; shared with the worker thread, headers under the body's mutex.
struct Sink {
  CurlBody body;
  std::string headers;
  std::atomic<bool>* abort = nullptr;
};

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  std::lock_guard lock(sink->body.mutex);
  std::string_view line(data, n);
  // A redirect or 100-continue starts a new header block: keep only the last one.
  if (line.rfind("HTTP/", 0) == 0) sink->headers.clear();
  sink->headers.append(data, n);
  return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* sink = static_cast<Sink*>(user);
  return sink->abort != nullptr && sink->abort->load() ? 1 : 0;
}

struct Outcome {
  long status = 0;
  std::string error;
};

Outcome Perform(const std::string& url, const std::string& operation, const std::string& body,
                const std::string& extra_headers, const TransferLimits& limits, Sink& sink) {
  Outcome outcome;
  CURL* curl = OpenCurlEasy(url, limits, sink.body);
  if (curl == nullptr) return {0, "Cannot start a transfer"};
  curl_slist* header_list = AppendHeaderLines(nullptr, extra_headers);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sink);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  if (header_list != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list);
  if (operation == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
  }
  char error_buffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);

  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &outcome.status);
  if (rc != CURLE_OK) outcome.error = CurlFailure(rc, sink.body, error_buffer);
  if (header_list != nullptr) curl_slist_free_all(header_list);
  curl_easy_cleanup(curl);
  return outcome;
}

}  // namespace

struct CurlInternetTransfer::Request {
  Sink sink;
  std::atomic<bool> abort{false};
  // Read and written on the UI thread only.
  bool executing = true;
  std::size_t read_pos = 0;
  Outcome outcome;
};

CurlInternetTransfer::CurlInternetTransfer(EventLoop& loop, TransferLimits limits)
    : loop_(loop), limits_(limits) {}

CurlInternetTransfer::~CurlInternetTransfer() {
  alive_.reset();
  cancel();
}

FetchResult CurlInternetTransfer::fetchText(const std::string& url) {
  Sink sink;
  Outcome outcome = Perform(url, "GET", "", "", limits_, sink);
  std::lock_guard lock(sink.body.mutex);
  return FetchResult{std::move(sink.body.text), outcome.status, std::move(outcome.error)};
}

void CurlInternetTransfer::execute(const std::string& url, const std::string& operation,
                                   const std::string& body, const std::string& headers) {
  cancel();
  const std::string target = url.empty() ? url_ : url;
  auto request = std::make_shared<Request>();
  request->sink.abort = &request->abort;
  current_ = request;
  raise(request, icConnecting);
  worker_ = std::thread([this, alive = std::weak_ptr<bool>(alive_), request, target, operation, body, headers,
                         limits = limits_] {
    Outcome outcome = Perform(target, operation, body, headers, limits, request->sink);
    if (request->abort) return;
    loop_.post([this, alive, request, outcome] {
      if (alive.expired() || request != current_) return;  // gone, cancelled or replaced meanwhile
      request->outcome = outcome;
      request->executing = false;
      if (!outcome.error.empty()) {
        if (onStateChanged) onStateChanged(icError);
        return;
      }
      if (onStateChanged) onStateChanged(icResponseReceived);
      if (request == current_ && onStateChanged) onStateChanged(icResponseCompleted);
    });
  });
}

void CurlInternetTransfer::raise(const std::shared_ptr<Request>& request, State state) {
  loop_.post([this, alive = std::weak_ptr<bool>(alive_), request, state] {
    if (!alive.expired() && request == current_ && onStateChanged) onStateChanged(state);
  });
}

bool CurlInternetTransfer::stillExecuting() const {
  return current_ != nullptr && current_->executing;
}

std::string CurlInternetTransfer::getHeader(const std::string& name) const {
  if (!current_) return "";
  std::string headers;
  {
    std::lock_guard lock(current_->sink.body.mutex);
    headers = current_->sink.headers;
  }
  return name.empty() ? headers : HeaderValue(headers, name);
}

std::string CurlInternetTransfer::getChunk(std::size_t max_bytes) {
  if (!current_) return "";
  std::lock_guard lock(current_->sink.body.mutex);
  const std::string& body = current_->sink.body.text;
  const std::size_t pos = std::min(current_->read_pos, body.size());
  std::string chunk = body.substr(pos, max_bytes);
  current_->read_pos = pos + chunk.size();
  return chunk;
}

long CurlInternetTransfer::responseCode() const {
  return current_ ? current_->outcome.status : 0;
}

std::string CurlInternetTransfer::responseInfo() const {
  return current_ ? current_->outcome.error : "";
}

void CurlInternetTransfer::cancel() {
  if (current_) current_->abort = true;
  if (worker_.joinable()) worker_.join();
  current_.reset();
}

}  // namespace callvane
