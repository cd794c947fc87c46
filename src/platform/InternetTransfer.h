#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace callvane {

// The result of a blocking fetch. body is what arrived (empty when nothing did); error is
// empty on success and otherwise a short human reason ("Connection refused", "Timeout", ...).
// An HTTP error status is not a transfer failure: status holds it and body holds its page.
struct FetchResult {
  std::string body;
  long status = 0;
  std::string error;
  bool ok() const { return error.empty(); }
};

// The program's own HTTP requests (not the embedded browser's). One object per window,
// as the controls were. All members are called on the UI thread; events arrive on it too.
class InternetTransfer {
 public:
  // The control's states, numbered as the program reads them.
  enum State {
    icNone = 0,
    icHostResolvingHost = 1,
    icHostResolved = 2,
    icConnecting = 3,
    icConnected = 4,
    icRequesting = 5,
    icRequestSent = 6,
    icReceivingResponse = 7,
    icResponseReceived = 8,
    icDisconnecting = 9,
    icDisconnected = 10,
    icError = 11,
    icResponseCompleted = 12,
  };

  virtual ~InternetTransfer() = default;

  // OpenURL: a GET that blocks until the transfer is over. Never throws; failures come
  // back in the result, bounded by the adapter's connect and total time-outs and body cap.
  virtual FetchResult fetchText(const std::string& url) = 0;

  // Execute: starts a request in the background and returns at once. headers holds extra
  // request header lines separated by CR LF (may be empty). An empty url uses url().
  virtual void execute(const std::string& url, const std::string& operation, const std::string& body,
                       const std::string& headers) = 0;
  virtual void setUrl(const std::string& url) = 0;
  virtual std::string url() const = 0;
  virtual bool stillExecuting() const = 0;
  // All response header lines as one text, or the value of one header ("" when absent).
  virtual std::string getHeader(const std::string& name = {}) const = 0;
  // The next part of the body received so far, at most max_bytes; empty at the end.
  virtual std::string getChunk(std::size_t max_bytes) = 0;
  virtual long responseCode() const = 0;
  virtual std::string responseInfo() const = 0;
  // Abandons a started request; no more events are raised for it.
  virtual void cancel() = 0;

  // StateChanged, raised on the UI thread.
  std::function<void(State)> onStateChanged;
};

}  // namespace callvane
