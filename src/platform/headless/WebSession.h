#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "platform/posix/TransferLimits.h"

namespace callvane {

// One answer of the web site.
struct WebResponse {
  std::string body;
  long status = 0;
  // Empty on success, else a short reason.
  std::string error;
  // The address the body came from, after redirects.
  std::string effective_url;
  std::string content_type;
  // The response's header lines (of the last response, after redirects), CR LF included.
  std::string headers;
};

// The web site's session for one run: libcurl handles sharing one in-memory cookie jar, so a
// login made by the browser serves the direct fetches and the other way round. Thread-safe.
// Only http and https, certificate checks on, a few redirects, time-outs and a body cap.
class WebSession {
 public:
  // Pages: 45 s and 32 MB at most.
  static constexpr TransferLimits kPageLimits{std::chrono::milliseconds(15000),
                                              std::chrono::milliseconds(45000), 32u * 1024 * 1024};

  WebSession();
  explicit WebSession(TransferLimits limits);
  ~WebSession();
  WebSession(const WebSession&) = delete;
  WebSession& operator=(const WebSession&) = delete;

  // A GET, or a POST of body; headers holds extra request header lines separated by CR LF
  // (a POST without a Content-Type line is sent as a form).
  WebResponse request(const std::string& method, const std::string& url, const std::string& body = {},
                      const std::string& headers = {});

  // The cookies held now, in the Netscape cookie-file form (for tests and the debug view).
  std::string cookies();
  // Adds or replaces one cookie given as a line of that form; an expired one removes its match.
  // Lets another cookie store (the windowed browser's) share this session.
  void addCookie(const std::string& netscape_line);

 private:
  struct Shared;
  // The shared cookie jar, made at the first use: a program that never goes to the site never
  // opens libcurl.
  Shared& shared();

  TransferLimits limits_;
  std::once_flag shared_once_;
  std::unique_ptr<Shared> shared_;
};

}  // namespace callvane
