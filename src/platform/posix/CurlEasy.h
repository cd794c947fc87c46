#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/BackgroundTransfer.h"
#include "platform/posix/TransferLimits.h"

namespace callvane {

using CurlBody = TransferBody;

// libcurl's process-wide set-up, done once before the first handle of any kind.
void EnsureCurlGlobal();

// A new easy handle for url with the program's rules for every transfer: http and https
// only (redirects too, at most 5), certificate checks on, the limits' time-outs, no signals,
// the body into body. Nothing when libcurl cannot make one. The caller cleans it up.
CURL* OpenCurlEasy(const std::string& url, const TransferLimits& limits, CurlBody& body);
// The same rules on a handle that is kept for further transfers: its options are reset first,
// its open connections stay for reuse.
void PrepareCurlEasy(CURL* curl, const std::string& url, const TransferLimits& limits, CurlBody& body);

// The reason a transfer failed, in the words the ports report: "Response too large",
// "Timeout", or libcurl's own.
std::string CurlFailure(CURLcode rc, CurlBody& body, const char* error_buffer);

// Extra request header lines (separated by CR LF or LF; blank lines skipped) added to list.
curl_slist* AppendHeaderLines(curl_slist* list, const std::string& lines);

}  // namespace callvane
