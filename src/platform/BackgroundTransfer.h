#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/InternetTransfer.h"

namespace callvane {

class EventLoop;

// A response body collected up to a cap. The mutex lets the UI thread read it while the
// transfer still runs.
struct TransferBody {
  std::mutex mutex;
  std::string text;
  std::size_t cap = 0;
  bool too_large = false;
};

// What one background request collects; the worker writes it, the UI thread reads it.
// headers is guarded by body.mutex as well.
struct TransferExchange {
  TransferBody body;
  std::string headers;
  std::atomic<bool> abort{false};
};

// The result of one transfer: the HTTP status (0 when none arrived) and the failure text.
struct TransferOutcome {
  long status = 0;
  std::string error;
};

// The background-request half of InternetTransfer, the same for every HTTP client: Execute
// starts a worker thread, its events are posted to the UI thread's loop (icConnecting, then
// icResponseReceived and icResponseCompleted, or icError), and a cancelled, replaced or
// destroyed request raises nothing more. An adapter supplies the transfer itself.
// An adapter's destructor calls stop() first, so no worker outlives the adapter's members.
class BackgroundTransfer : public InternetTransfer {
 public:
  ~BackgroundTransfer() override;
  BackgroundTransfer(const BackgroundTransfer&) = delete;
  BackgroundTransfer& operator=(const BackgroundTransfer&) = delete;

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

  // Waits for a started request's worker to end (its events still arrive through the loop).
  void join();

  struct Request;

 protected:
  explicit BackgroundTransfer(EventLoop& loop);

  // Runs on the worker thread: the whole transfer, writing into exchange as data arrives and
  // giving up soon after exchange.abort is set.
  virtual TransferOutcome perform(const std::string& url, const std::string& operation,
                                  const std::string& body, const std::string& headers,
                                  TransferExchange& exchange) = 0;
  // Called on the UI thread when a running request is cancelled, after abort is set. True
  // when the transfer then returns promptly, so cancel() waits for it; false leaves the
  // worker to finish on its own (the next request or the destructor waits for it).
  virtual bool interrupt(TransferExchange& exchange) = 0;

  // Cancels and waits for the worker; nothing posted afterwards runs.
  void stop();

 private:
  void raise(const std::shared_ptr<Request>& request, State state);

  EventLoop& loop_;
  std::string url_;
  std::shared_ptr<Request> current_;
  std::thread worker_;
  // Work posted to the loop checks this, so nothing runs for a destroyed transfer.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The value of the named header (any case) in a block of response header lines; "" when absent.
std::string HeaderValue(std::string_view headers, std::string_view name);

}  // namespace callvane
