#pragma once

#include <mutex>
#include <string>

#include "platform/BackgroundTransfer.h"
#include "platform/posix/TransferLimits.h"

namespace callvane {

class EventLoop;

// WinINet: blocking fetches on the calling thread; background requests on a worker thread
// whose events are posted to the UI thread's loop. Only http and https, also for redirects
// (at most kMaxRedirects), certificate checks on, the limits' time-outs and body cap.
class WinInetTransfer : public BackgroundTransfer {
 public:
  // Off: no cookie is sent or stored. Kept: the user's cookie store, which the embedded
  // browser uses too, so a site login made by either serves both (for the run, or as long as
  // the site keeps a remembered login).
  enum class Cookies { Off, Kept };
  static constexpr int kMaxRedirects = 5;

  explicit WinInetTransfer(EventLoop& loop, TransferLimits limits = {}, Cookies cookies = Cookies::Off);
  ~WinInetTransfer() override;

  FetchResult fetchText(const std::string& url) override;

  // The session handle of the running background request (an HINTERNET).
  struct SessionSlot {
    std::mutex mutex;
    void* session = nullptr;
  };

 protected:
  TransferOutcome perform(const std::string& url, const std::string& operation, const std::string& body,
                          const std::string& headers, TransferExchange& exchange) override;
  bool interrupt(TransferExchange& exchange) override;

 private:
  TransferLimits limits_;
  Cookies cookies_;
  SessionSlot slot_;
};

}  // namespace callvane
