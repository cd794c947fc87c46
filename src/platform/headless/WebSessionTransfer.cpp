#include "platform/headless/WebSessionTransfer.h"

#include <algorithm>

#include "platform/EventLoop.h"
#include "platform/headless/WebSession.h"
#include "platform/posix/CurlEasy.h"

namespace callvane {

struct WebSessionTransfer::Request {
  // Written by the worker before the completion is posted; read on the UI thread after it.
  WebResponse response;
  bool executing = true;
  std::size_t read_pos = 0;
};

WebSessionTransfer::WebSessionTransfer(EventLoop& loop, WebSession& session)
    : loop_(loop), session_(session) {}

WebSessionTransfer::~WebSessionTransfer() {
  alive_.reset();
  join();
}

void WebSessionTransfer::join() {
  if (worker_.joinable()) worker_.join();
}

FetchResult WebSessionTransfer::fetchText(const std::string& url) {
  WebResponse r = session_.request("GET", url);
  return FetchResult{std::move(r.body), r.status, std::move(r.error)};
}

void WebSessionTransfer::execute(const std::string& url, const std::string& operation,
                                 const std::string& body, const std::string& headers) {
  join();
  const std::string target = url.empty() ? url_ : url;
  auto request = std::make_shared<Request>();
  current_ = request;
  worker_ =
      std::thread([this, alive = std::weak_ptr<bool>(alive_), request, target, operation, body, headers] {
        request->response = session_.request(operation == "POST" ? "POST" : "GET", target, body, headers);
        loop_.post([this, alive, request] {
          if (alive.expired() || request != current_) return;
          request->executing = false;
          if (!onStateChanged) return;
          if (!request->response.error.empty()) {
            onStateChanged(icError);
            return;
          }
          onStateChanged(icResponseReceived);
          if (request == current_) onStateChanged(icResponseCompleted);
        });
      });
}

bool WebSessionTransfer::stillExecuting() const {
  return current_ != nullptr && current_->executing;
}

std::string WebSessionTransfer::getHeader(const std::string& name) const {
  if (!current_ || current_->executing) return "";
  const std::string& headers = current_->response.headers;
  return name.empty() ? headers : HeaderValue(headers, name);
}

std::string WebSessionTransfer::getChunk(std::size_t max_bytes) {
  if (!current_ || current_->executing) return "";
  const std::string& body = current_->response.body;
  const std::size_t from = std::min(current_->read_pos, body.size());
  std::string chunk = body.substr(from, max_bytes);
  current_->read_pos = from + chunk.size();
  return chunk;
}

long WebSessionTransfer::responseCode() const {
  return current_ && !current_->executing ? current_->response.status : 0;
}

std::string WebSessionTransfer::responseInfo() const {
  return current_ && !current_->executing ? current_->response.error : "";
}

void WebSessionTransfer::cancel() {
  current_.reset();
}

}  // namespace callvane
