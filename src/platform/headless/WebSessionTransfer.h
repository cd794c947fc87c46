#pragma once

#include <memory>
#include <string>
#include <thread>

#include "platform/InternetTransfer.h"

namespace callvane {

class EventLoop;
class WebSession;

// The web lookup's own requests (the direct page fetch and the login POST) made in the
// browser's web session, so that both see one site login. Blocking fetches run on the calling
// thread; a started request runs on a worker thread and its events are posted to the loop.
class WebSessionTransfer : public InternetTransfer {
 public:
  WebSessionTransfer(EventLoop& loop, WebSession& session);
  ~WebSessionTransfer() override;

  FetchResult fetchText(const std::string& url) override;
  void execute(const std::string& url, const std::string& operation, const std::string& body,
               const std::string& headers) override;
  void setUrl(const std::string& url) override { url_ = url; }
  std::string url() const override { return url_; }
  bool stillExecuting() const override;
  std::string getHeader(const std::string& name = {}) const override;
  std::string getChunk(std::size_t max_bytes) override;
  long responseCode() const override;
  std::string responseInfo() const override;
  void cancel() override;

  // Waits for a started request to finish (its events still arrive through the loop).
  void join();

 private:
  struct Request;
  EventLoop& loop_;
  WebSession& session_;
  std::string url_;
  std::shared_ptr<Request> current_;
  std::thread worker_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace callvane
