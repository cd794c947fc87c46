/*
 * Performs HTTP transfers on two kept easy handles, one for blocking fetches and one for
 * background requests, so that the two kinds can run at the same time without sharing a handle.
 * Both go through transfer, which sets the handle up afresh, runs it and strips it again. While it
 * runs, callbacks fill the TransferExchange under its body mutex and watch its abort flag.
 */
#include "platform/posix/CurlInternetTransfer.h"

#include "platform/posix/CurlEasy.h"

namespace callvane {
namespace {

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<TransferExchange*>(user);
  const std::size_t n = size * count;
  // The body's mutex guards the headers too, since another thread may look at the exchange during
  // the transfer.
  std::lock_guard lock(exchange->body.mutex);
  std::string_view line(data, n);
  // A redirect or 100-continue starts a new header block: keep only the last one.
  if (line.rfind("HTTP/", 0) == 0) exchange->headers.clear();
  exchange->headers.append(data, n);
  return n;
}

// A nonzero result makes libcurl end the transfer as aborted by a callback, which CurlFailure
// reports as "Cancelled".
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<TransferExchange*>(user)->abort.load() ? 1 : 0;
}

}  // namespace

CurlInternetTransfer::CurlInternetTransfer(EventLoop& loop, TransferLimits limits)
    : BackgroundTransfer(loop), limits_(limits) {}

CurlInternetTransfer::~CurlInternetTransfer() {
  // Comes before the clean-up because a worker may still be using execute_curl_.
  stop();
  if (fetch_curl_ != nullptr) curl_easy_cleanup(fetch_curl_);
  if (execute_curl_ != nullptr) curl_easy_cleanup(execute_curl_);
}

TransferOutcome CurlInternetTransfer::perform(const std::string& url, const std::string& operation,
                                              const std::string& body, const std::string& extra_headers,
                                              TransferExchange& exchange) {
  return transfer(execute_curl_, url, operation, body, extra_headers, exchange);
}

// Takes the handle by reference so that one created here is stored in the caller's member. If
// creation fails the member stays null, and the next transfer tries again.
TransferOutcome CurlInternetTransfer::transfer(CURL*& curl, const std::string& url,
                                               const std::string& operation, const std::string& body,
                                               const std::string& extra_headers, TransferExchange& exchange) {
  TransferOutcome outcome;
  // The handle, and with it its open connection to the server, serves the next transfer too.
  if (curl == nullptr) {
    EnsureCurlGlobal();
    curl = curl_easy_init();
    if (curl == nullptr) return {0, "Cannot start a transfer"};
  }
  PrepareCurlEasy(curl, url, limits_, exchange.body);
  curl_slist* header_list = AppendHeaderLines(nullptr, extra_headers);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &exchange);
  // libcurl calls OnProgress only with this switched off; otherwise the abort flag would go
  // unnoticed.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  if (header_list != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list);
  if (operation == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // Must precede COPYPOSTFIELDS, which uses it as the number of bytes to copy.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
  }
  char error_buffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);

  // Runs without the mutex held, as the callbacks lock it themselves.
  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &outcome.status);
  if (rc != CURLE_OK) outcome.error = CurlFailure(rc, exchange.body, error_buffer);
  // The handle stays, this call's buffers and lists do not: nothing of them is left set on it.
  curl_easy_reset(curl);
  // Freed only after the reset, when the handle no longer points to the list.
  if (header_list != nullptr) curl_slist_free_all(header_list);
  return outcome;
}

FetchResult CurlInternetTransfer::fetchText(const std::string& url) {
  TransferExchange exchange;
  TransferOutcome outcome = transfer(fetch_curl_, url, "GET", "", "", exchange);
  // Declared after exchange, so the lock is released before the mutex inside exchange is
  // destroyed.
  std::lock_guard lock(exchange.body.mutex);
  return FetchResult{std::move(exchange.body.text), outcome.status, std::move(outcome.error)};
}

}  // namespace callvane
