#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/InternetTransfer.h"
#include "platform/posix/TransferLimits.h"

namespace callvane {

class EventLoop;

// libcurl: blocking fetches on the calling thread; background requests on a worker thread
// whose events are posted to the UI thread's loop. Only http and https are allowed, with
// certificate checks on, redirects followed a few times.
class CurlInternetTransfer : public InternetTransfer {
 public:
  explicit CurlInternetTransfer(EventLoop& loop, TransferLimits limits = {});
  ~CurlInternetTransfer() override;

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

 private:
  struct Request;
  void raise(const std::shared_ptr<Request>& request, State state);

  EventLoop& loop_;
  TransferLimits limits_;
  std::string url_;
  std::shared_ptr<Request> current_;
  std::thread worker_;
  // Work posted to the loop checks this, so nothing runs for a destroyed transfer.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace callvane
