#pragma once

#include <string>

#include "platform/BackgroundTransfer.h"

namespace callvane {

class EventLoop;
class WebSession;

// The web lookup's own requests (the direct page fetch and the login POST) made in the
// browser's web session, so that both see one site login. Blocking fetches run on the calling
// thread; a started request runs on a worker thread and its events are posted to the loop.
class WebSessionTransfer : public BackgroundTransfer {
 public:
  WebSessionTransfer(EventLoop& loop, WebSession& session);
  ~WebSessionTransfer() override;

  FetchResult fetchText(const std::string& url) override;

 protected:
  TransferOutcome perform(const std::string& url, const std::string& operation, const std::string& body,
                          const std::string& headers, TransferExchange& exchange) override;
  // A session request cannot be cut short: a cancelled one ends on its own.
  bool interrupt(TransferExchange&) override { return false; }

 private:
  WebSession& session_;
};

}  // namespace callvane
