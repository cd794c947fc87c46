/*
 * Runs HTTP and HTTPS requests through blocking WinINet calls and follows redirects itself.
 * Perform checks the address, opens a session and calls SendOnce for each hop until a final
 * response, an error or a cancel. Headers and body go into the TransferExchange under its body
 * mutex, status and error into the TransferOutcome. Background requests publish their session in
 * slot_, where interrupt can close it from another thread; fetchText passes no slot and so cannot
 * be interrupted that way.
 */
#include "platform/win32/WinInetTransfer.h"

#include <windows.h>

#include <wininet.h>

#include <chrono>
#include <mutex>
#include <string_view>

#include "platform/TextCompare.h"
#include "platform/win32/WideText.h"

namespace callvane {
namespace {

// Owns one WinINet handle and closes it at the end of its scope. It cannot be copied, as two
// owners would close the same handle twice. release() gives the handle up unclosed, for when
// interrupt has already closed it.
class Handle {
 public:
  explicit Handle(HINTERNET h = nullptr) : h_(h) {}
  ~Handle() {
    if (h_ != nullptr) InternetCloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HINTERNET get() const { return h_; }
  HINTERNET release() {
    HINTERNET h = h_;
    h_ = nullptr;
    return h;
  }

 private:
  HINTERNET h_;
};

// abort is tested first: a cancel closes the session, and the blocked call then fails with an
// error that would hide the real reason.
std::string Failure(DWORD error, const TransferExchange& exchange) {
  if (exchange.abort) return "Cancelled";
  if (error == ERROR_INTERNET_TIMEOUT) return "Timeout";
  return SystemErrorText(error, L"wininet.dll");
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// Whether the CR LF separated header lines hold one of that name.
bool HasHeader(std::string_view lines, std::string_view name) {
  // Lines are split at LF, so a CR stays at the end of each; that does no harm, as only the start
  // is compared. A last line without LF counts too.
  for (std::size_t start = 0; start < lines.size();) {
    std::size_t end = lines.find('\n', start);
    if (end == std::string_view::npos) end = lines.size();
    std::string_view line = lines.substr(start, end - start);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    // The colon must follow the name directly, so "Content-Type" does not match
    // "Content-Type-Extra: x". The size test keeps the index within the line.
    if (line.size() > name.size() && line[name.size()] == ':' && StartsWithNoCase(line, name)) return true;
    start = end + 1;
  }
  return false;
}

std::wstring QueryText(HINTERNET request, DWORD what) {
  DWORD size = 0;
  // The call without a buffer fails on purpose and reports the bytes needed; size stays 0 when the
  // response has no such header.
  HttpQueryInfoW(request, what, nullptr, &size, nullptr);
  if (size == 0) return {};
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  if (!HttpQueryInfoW(request, what, text.data(), &size, nullptr)) return {};
  // After success size is in bytes without the terminator: 20 bytes leave 10 characters.
  text.resize(size / sizeof(wchar_t));
  return text;
}

// Where one request goes: the parts WinINet's connect and open calls take.
struct Target {
  bool secure = false;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring object;
};

// Empty, with target filled in, for an http or https address; else why it is refused.
std::string Crack(const std::wstring& url, Target& target) {
  // The scheme is tested before cracking, since InternetCrackUrlW accepts others too, such as ftp.
  // target.secure is overwritten even when the address is then refused, so target is usable only
  // after an empty result.
  const std::string narrow = WideToUtf8(url);
  target.secure = StartsWithNoCase(narrow, "https://");
  if (!target.secure && !StartsWithNoCase(narrow, "http://")) return "Unsupported protocol";
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof parts;
  // A null pointer with a nonzero length asks for a pointer into url instead of a copy. The parts
  // are not terminated there, hence the assign calls with lengths.
  parts.dwHostNameLength = 1;
  parts.dwUrlPathLength = 1;
  parts.dwExtraInfoLength = 1;
  if (!InternetCrackUrlW(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts) ||
      parts.dwHostNameLength == 0)
    return "Malformed address";
  target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  target.port = parts.nPort;
  target.object.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.object.empty()) target.object = L"/";
  return {};
}

// A redirect's Location resolved against the address that answered; empty when it cannot be.
std::wstring Combine(const std::wstring& base, const std::wstring& location) {
  DWORD size = 0;
  // The first call only asks for the length, as in QueryText, but here it is counted in
  // characters.
  InternetCombineUrlW(base.c_str(), location.c_str(), nullptr, &size, 0);
  if (size == 0) return {};
  std::wstring out(size + 1, L'\0');
  if (!InternetCombineUrlW(base.c_str(), location.c_str(), out.data(), &size, 0)) return {};
  out.resize(size);
  return out;
}

// Other 3xx answers, such as 304, are treated as final responses.
bool IsRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What one hop sends. Perform replaces url after each redirect and may change verb and body as
// well.
struct Request {
  std::wstring url;
  std::wstring verb;
  std::string body;
  std::wstring headers;
  DWORD flags = 0;
};

// One request of a transfer on the open session. Returns the Location of a redirect to follow
// (empty when the response was the last one, its headers and body then in exchange).
std::wstring SendOnce(HINTERNET session, const Target& target, const Request& req,
                      const TransferLimits& limits, std::chrono::steady_clock::time_point deadline,
                      TransferExchange& exchange, TransferOutcome& outcome) {
  std::wstring location;
  // Declared before request, so that request, which belongs to it, is closed first.
  Handle connection(InternetConnectW(session, target.host.c_str(), target.port, nullptr, nullptr,
                                     INTERNET_SERVICE_HTTP, 0, 0));
  // Decided for each hop, as a redirect may lead from http to https or back.
  const DWORD flags = req.flags | (target.secure ? INTERNET_FLAG_SECURE : 0);
  // A failed connect leaves request null, so both failures are reported by the same branch.
  Handle request(connection.get() == nullptr
                     ? nullptr
                     : HttpOpenRequestW(connection.get(), req.verb.c_str(), target.object.c_str(), nullptr,
                                        nullptr, nullptr, flags, 0));
  if (request.get() == nullptr) {
    outcome.error = Failure(GetLastError(), exchange);
  } else if (!HttpSendRequestW(request.get(), req.headers.empty() ? nullptr : req.headers.c_str(),
                               static_cast<DWORD>(req.headers.size()),
                               req.body.empty() ? nullptr : const_cast<char*>(req.body.data()),
                               static_cast<DWORD>(req.body.size()))) {
    outcome.error = Failure(GetLastError(), exchange);
  } else {
    DWORD status = 0;
    DWORD size = sizeof status;
    if (HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                       nullptr))
      outcome.status = static_cast<long>(status);
    // A redirect status without a Location leaves this empty, and the answer is then read as the
    // final one.
    if (IsRedirect(outcome.status)) location = QueryText(request.get(), HTTP_QUERY_LOCATION);
    if (location.empty()) {
      const std::string headers_text = WideToUtf8(QueryText(request.get(), HTTP_QUERY_RAW_HEADERS_CRLF));
      {
        // The body's mutex guards the headers too. The text is converted beforehand to keep the
        // lock short.
        std::lock_guard lock(exchange.body.mutex);
        exchange.headers = headers_text;
      }
      char buffer[16384];
      for (;;) {
        DWORD got = 0;
        if (!InternetReadFile(request.get(), buffer, sizeof buffer, &got)) {
          outcome.error = Failure(GetLastError(), exchange);
          break;
        }
        // A successful read of zero bytes marks the end of the body.
        if (got == 0) break;
        std::lock_guard lock(exchange.body.mutex);
        // Tested before appending, so the text held stays within the limit: with a limit of 20000
        // and 16384 bytes held, a chunk of 4000 is refused. What was read before stays in
        // exchange.
        if (exchange.body.text.size() + got > limits.max_body_bytes) {
          outcome.error = "Response too large";
          break;
        }
        exchange.body.text.append(buffer, got);
        // The receive time-out limits a single wait, so a server that keeps sending slowly would
        // never reach it; the deadline limits the whole transfer.
        if (std::chrono::steady_clock::now() > deadline) {
          outcome.error = "Timeout";
          break;
        }
      }
    }
  }
  if (exchange.abort) {
    // The session was closed under these handles: they are gone with it.
    request.release();
    connection.release();
  }
  return location;
}

// slot, when given, holds the session handle while the transfer runs, for cancel() to close.
TransferOutcome Perform(const std::string& url, const std::string& operation, const std::string& body,
                        const std::string& extra_headers, const TransferLimits& limits, bool cookies,
                        TransferExchange& exchange, WinInetTransfer::SessionSlot* slot) {
  // An empty operation means GET, even when there is a body.
  Request req{Utf8ToWide(url), Utf8ToWide(operation.empty() ? "GET" : operation), body,
              Utf8ToWide(extra_headers), 0};
  Target target;
  if (std::string refused = Crack(req.url, target); !refused.empty()) return {0, std::move(refused)};
  // Trailing line breaks go, so that the Content-Type line can be joined with exactly one CR LF; a
  // second one would make a blank line, which ends the headers.
  while (!req.headers.empty() && (req.headers.back() == L'\n' || req.headers.back() == L'\r'))
    req.headers.pop_back();
  // A posted body is a form unless the caller says otherwise, as with libcurl: sites read
  // login fields only from a form.
  if (!body.empty() && !HasHeader(extra_headers, "Content-Type"))
    req.headers += std::wstring(req.headers.empty() ? L"" : L"\r\n") +
                   L"Content-Type: application/x-www-form-urlencoded";
  // Redirects are followed here, so that each one is checked and counted.
  req.flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI |
              INTERNET_FLAG_PRAGMA_NOCACHE | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_AUTO_REDIRECT;
  if (!cookies) req.flags |= INTERNET_FLAG_NO_COOKIES;

  // The proxy settings are those configured on the system.
  Handle session(InternetOpenW(L"Callvane", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  if (session.get() == nullptr) return {0, Failure(GetLastError(), exchange)};
  DWORD connect_ms = static_cast<DWORD>(limits.connect_timeout.count());
  DWORD total_ms = static_cast<DWORD>(limits.total_timeout.count());
  InternetSetOptionW(session.get(), INTERNET_OPTION_CONNECT_TIMEOUT, &connect_ms, sizeof connect_ms);
  InternetSetOptionW(session.get(), INTERNET_OPTION_SEND_TIMEOUT, &total_ms, sizeof total_ms);
  InternetSetOptionW(session.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, &total_ms, sizeof total_ms);
  if (slot != nullptr) {
    std::lock_guard lock(slot->mutex);
    // A cancel that came before the session was published found nothing to close. Testing abort
    // under the slot's mutex, before publishing, keeps such a cancel from being missed.
    if (exchange.abort) return {0, "Cancelled"};
    slot->session = session.get();
  }
  // From here cancel() may close the session under us; whoever clears slot->session closes it.
  auto close_session = [&] {
    if (slot == nullptr) return;
    std::lock_guard lock(slot->mutex);
    // An empty slot means interrupt has closed the session, and the Handle must not close it
    // again. Otherwise the slot is emptied, so a late interrupt finds nothing and the Handle
    // closes the session on return.
    if (slot->session == nullptr) session.release();
    slot->session = nullptr;
  };
  TransferOutcome outcome;
  // Set once, so all hops share the same time.
  const auto deadline = std::chrono::steady_clock::now() + limits.total_timeout;
  for (int redirects = 0;; ++redirects) {
    const std::wstring location = SendOnce(session.get(), target, req, limits, deadline, exchange, outcome);
    if (location.empty() || !outcome.error.empty() || exchange.abort) break;
    // With kMaxRedirects at 5, up to six requests are sent; a sixth redirect ends the transfer.
    if (redirects == WinInetTransfer::kMaxRedirects) {
      outcome.error = "Too many redirects";
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      outcome.error = "Timeout";
      break;
    }
    const std::wstring next = Combine(req.url, location);
    // Crack refills target for the next hop and applies the same scheme test, so a redirect to ftp
    // ends here.
    if (std::string refused = next.empty() ? "Malformed address" : Crack(next, target); !refused.empty()) {
      outcome.error = std::move(refused);
      break;
    }
    // The next relative Location is resolved against this address.
    req.url = next;
    // As browsers do: after 301, 302 and 303 a POST becomes a GET without its body.
    if (outcome.status != 307 && outcome.status != 308 && req.verb != L"GET" && req.verb != L"HEAD") {
      // This covers every verb but GET and HEAD, so a PUT changes too; 307 and 308 repeat verb and
      // body.
      req.verb = L"GET";
      req.body.clear();
    }
  }
  close_session();
  // A cancel outweighs any other error, and even a response that was complete.
  if (exchange.abort) outcome.error = "Cancelled";
  return outcome;
}

}  // namespace

WinInetTransfer::WinInetTransfer(EventLoop& loop, TransferLimits limits, Cookies cookies)
    : BackgroundTransfer(loop), limits_(limits), cookies_(cookies) {}

WinInetTransfer::~WinInetTransfer() {
  // Called here because slot_ and the overrides of perform and interrupt still exist; in the base
  // class's destructor they would be gone.
  stop();
}

FetchResult WinInetTransfer::fetchText(const std::string& url) {
  TransferExchange exchange;
  TransferOutcome outcome =
      Perform(url, "GET", "", "", limits_, cookies_ == Cookies::Kept, exchange, nullptr);
  std::lock_guard lock(exchange.body.mutex);
  // On an error the text read so far is returned along with it.
  return FetchResult{std::move(exchange.body.text), outcome.status, std::move(outcome.error)};
}

// slot_ has room for one session, so only one perform may run at a time.
TransferOutcome WinInetTransfer::perform(const std::string& url, const std::string& operation,
                                         const std::string& body, const std::string& headers,
                                         TransferExchange& exchange) {
  return Perform(url, operation, body, headers, limits_, cookies_ == Cookies::Kept, exchange, &slot_);
}

bool WinInetTransfer::interrupt(TransferExchange&) {
  // Closing the session makes a blocked WinINet call return.
  std::lock_guard lock(slot_.mutex);
  // Clearing the slot under the mutex tells Perform that the session is already closed.
  if (slot_.session != nullptr) {
    InternetCloseHandle(slot_.session);
    slot_.session = nullptr;
  }
  return true;
}

}  // namespace callvane
