/*
 * Holds the libcurl set-up common to the transfers: global initialisation, the options of an easy
 * handle, the capped body sink and the wording of failures. WriteBody fills the CurlBody during a
 * transfer and marks it when the cap is passed; CurlFailure reads that mark afterwards. The
 * CurlBody must therefore outlive the transfer.
 */
#include "platform/posix/CurlEasy.h"

namespace callvane {
namespace {

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  ~CurlGlobal() { curl_global_cleanup(); }
};

std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<CurlBody*>(user);
  const std::size_t n = size * count;
  std::lock_guard lock(body->mutex);
  // A body of exactly cap bytes passes. With a cap of 100 and 90 bytes held, a chunk of 10 fits;
  // one of 11 is dropped whole and the 90 stay.
  if (body->text.size() + n > body->cap) {
    body->too_large = true;
    return 0;  // makes libcurl stop with a write error
  }
  body->text.append(data, n);
  return n;
}

}  // namespace

void EnsureCurlGlobal() {
  // A function-local static is initialised once even when threads race here, and its destructor
  // runs at program exit.
  static CurlGlobal global;
}

CURL* OpenCurlEasy(const std::string& url, const TransferLimits& limits, CurlBody& body) {
  EnsureCurlGlobal();
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return nullptr;
  PrepareCurlEasy(curl, url, limits, body);
  return curl;
}

void PrepareCurlEasy(CURL* curl, const std::string& url, const TransferLimits& limits, CurlBody& body) {
  // Must come first, as it would wipe the options set below.
  curl_easy_reset(curl);
  body.cap = limits.max_body_bytes;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Callvane");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
}

std::string CurlFailure(CURLcode rc, CurlBody& body, const char* error_buffer) {
  {
    // Checked before rc, because an oversized body reaches libcurl only as a general write error.
    std::lock_guard lock(body.mutex);
    if (body.too_large) return "Response too large";
  }
  if (rc == CURLE_OPERATION_TIMEDOUT) return "Timeout";
  if (rc == CURLE_ABORTED_BY_CALLBACK) return "Cancelled";
  return error_buffer != nullptr && error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(rc);
}

curl_slist* AppendHeaderLines(curl_slist* list, const std::string& lines) {
  for (std::size_t start = 0; start < lines.size();) {
    std::size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    std::string line = lines.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) list = curl_slist_append(list, line.c_str());
    // For "A: 1" without a line end, end is 4 and start becomes 5, which ends the loop.
    start = end + 1;
  }
  return list;
}

}  // namespace callvane
