/*
 * Adapts WebSession's blocking requests to the BackgroundTransfer interface.
 */
#include "platform/headless/WebSessionTransfer.h"

#include <mutex>

#include "platform/headless/WebSession.h"

namespace callvane {

WebSessionTransfer::WebSessionTransfer(EventLoop& loop, WebSession& session)
    : BackgroundTransfer(loop), session_(session) {}

// Stops here, while perform and session_ still exist for a running request.
WebSessionTransfer::~WebSessionTransfer() {
  stop();
}

FetchResult WebSessionTransfer::fetchText(const std::string& url) {
  WebResponse r = session_.request("GET", url);
  return FetchResult{std::move(r.body), r.status, std::move(r.error)};
}

TransferOutcome WebSessionTransfer::perform(const std::string& url, const std::string& operation,
                                            const std::string& body, const std::string& headers,
                                            TransferExchange& exchange) {
  // The comparison is exact: "PUT" or "post" would go out as a GET, and request then ignores body.
  WebResponse r = session_.request(operation == "POST" ? "POST" : "GET", url, body, headers);
  // Taken only after the request, so the exchange is not locked during network waits.
  std::lock_guard lock(exchange.body.mutex);
  exchange.headers = std::move(r.headers);
  exchange.body.text = std::move(r.body);
  return TransferOutcome{r.status, std::move(r.error)};
}

}  // namespace callvane
