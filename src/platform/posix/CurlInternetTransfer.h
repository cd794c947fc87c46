#pragma once

#include <string>

#include "platform/BackgroundTransfer.h"
#include "platform/posix/TransferLimits.h"

namespace callvane {

class EventLoop;

// libcurl: blocking fetches on the calling thread; background requests on a worker thread
// whose events are posted to the UI thread's loop. Only http and https are allowed, with
// certificate checks on, redirects followed a few times.
class CurlInternetTransfer : public BackgroundTransfer {
 public:
  explicit CurlInternetTransfer(EventLoop& loop, TransferLimits limits = {});
  ~CurlInternetTransfer() override;

  FetchResult fetchText(const std::string& url) override;

 protected:
  TransferOutcome perform(const std::string& url, const std::string& operation, const std::string& body,
                          const std::string& headers, TransferExchange& exchange) override;
  // The progress callback sees the abort flag within moments.
  bool interrupt(TransferExchange&) override { return true; }

 private:
  TransferLimits limits_;
};

}  // namespace callvane
