#pragma once

#include <mutex>
#include <string>

#include "platform/BackgroundTransfer.h"
#include "platform/posix/TransferLimits.h"

namespace callvane {

class EventLoop;

// WinINet: blocking fetches on the calling thread; background requests on a worker thread
// whose events are posted to the UI thread's loop. Only http and https, certificate checks
// on, the limits' time-outs and body cap; WinINet follows redirects itself. Cookies are the
// system's, shared with the embedded browser as on every Windows program.
class WinInetTransfer : public BackgroundTransfer {
 public:
  explicit WinInetTransfer(EventLoop& loop, TransferLimits limits = {});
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
  SessionSlot slot_;
};

}  // namespace callvane
