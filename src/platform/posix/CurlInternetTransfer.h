#pragma once

#include <curl/curl.h>

#include <string>

#include "platform/BackgroundTransfer.h"
#include "platform/posix/TransferLimits.h"

namespace callvane {

class EventLoop;

// libcurl: blocking fetches on the calling thread; background requests on a worker thread
// whose events are posted to the UI thread's loop. Only http and https are allowed, with
// certificate checks on, redirects followed a few times. Each kind keeps one easy handle, so a
// connection to a server is reused by the next request to it.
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
  // One transfer on a kept handle (made on first use).
  TransferOutcome transfer(CURL*& curl, const std::string& url, const std::string& operation,
                           const std::string& body, const std::string& headers, TransferExchange& exchange);

  TransferLimits limits_;
  // The blocking fetches' handle (UI thread), and the background requests' handle (used by one
  // worker at a time: a new request first waits for the one before).
  CURL* fetch_curl_ = nullptr;
  CURL* execute_curl_ = nullptr;
};

}  // namespace callvane
