#pragma once

#include <memory>
#include <string>
#include <thread>

#include "platform/InternetTransfer.h"
#include "platform/posix/TransferLimits.h"

namespace callvane {

class EventLoop;

// WinINet: blocking fetches on the calling thread; background requests on a worker thread
// whose events are posted to the UI thread's loop. Only http and https, certificate checks
// on, the limits' time-outs and body cap; WinINet follows redirects itself. Cookies are the
// system's, shared with the embedded browser as on every Windows program.
class WinInetTransfer : public InternetTransfer {
 public:
  explicit WinInetTransfer(EventLoop& loop, TransferLimits limits = {});
  ~WinInetTransfer() override;
  WinInetTransfer(const WinInetTransfer&) = delete;
  WinInetTransfer& operator=(const WinInetTransfer&) = delete;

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

  struct Request;

 private:
  void raise(const std::shared_ptr<Request>& request, State state);

  EventLoop& loop_;
  TransferLimits limits_;
  std::string url_;
  std::shared_ptr<Request> current_;
  std::thread worker_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace callvane
