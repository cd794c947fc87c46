#include "platform/win32/WinInetTransfer.h"

#include <windows.h>

#include <wininet.h>

#include <chrono>
#include <mutex>

#include "platform/TextCompare.h"
#include "platform/win32/WideText.h"

namespace callvane {
namespace {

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

std::string Failure(DWORD error, const TransferExchange& exchange) {
  if (exchange.abort) return "Cancelled";
  if (error == ERROR_INTERNET_TIMEOUT) return "Timeout";
  return SystemErrorText(error, L"wininet.dll");
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

std::wstring QueryText(HINTERNET request, DWORD what) {
  DWORD size = 0;
  HttpQueryInfoW(request, what, nullptr, &size, nullptr);
  if (size == 0) return {};
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  if (!HttpQueryInfoW(request, what, text.data(), &size, nullptr)) return {};
  text.resize(size / sizeof(wchar_t));
  return text;
}

// slot, when given, holds the session handle while the transfer runs, for cancel() to close.
TransferOutcome Perform(const std::string& url, const std::string& operation, const std::string& body,
                        const std::string& extra_headers, const TransferLimits& limits,
                        TransferExchange& exchange, WinInetTransfer::SessionSlot* slot) {
  const bool secure = StartsWithNoCase(url, "https://");
  if (!secure && !StartsWithNoCase(url, "http://")) return {0, "Unsupported protocol"};
  const std::wstring wide_url = Utf8ToWide(url);
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = 1;
  parts.dwUrlPathLength = 1;
  parts.dwExtraInfoLength = 1;
  if (!InternetCrackUrlW(wide_url.c_str(), static_cast<DWORD>(wide_url.size()), 0, &parts) ||
      parts.dwHostNameLength == 0)
    return {0, "Malformed address"};
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring object(parts.lpszUrlPath, parts.dwUrlPathLength);
  object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (object.empty()) object = L"/";

  Handle session(InternetOpenW(L"Callvane", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  if (session.get() == nullptr) return {0, Failure(GetLastError(), exchange)};
  DWORD connect_ms = static_cast<DWORD>(limits.connect_timeout.count());
  DWORD total_ms = static_cast<DWORD>(limits.total_timeout.count());
  InternetSetOptionW(session.get(), INTERNET_OPTION_CONNECT_TIMEOUT, &connect_ms, sizeof connect_ms);
  InternetSetOptionW(session.get(), INTERNET_OPTION_SEND_TIMEOUT, &total_ms, sizeof total_ms);
  InternetSetOptionW(session.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, &total_ms, sizeof total_ms);
  if (slot != nullptr) {
    std::lock_guard lock(slot->mutex);
    if (exchange.abort) return {0, "Cancelled"};
    slot->session = session.get();
  }
  // From here cancel() may close the session under us; whoever clears slot->session closes it.
  auto close_session = [&] {
    if (slot == nullptr) return;
    std::lock_guard lock(slot->mutex);
    if (slot->session == nullptr) session.release();
    slot->session = nullptr;
  };
  TransferOutcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + limits.total_timeout;
  {
    Handle connection(InternetConnectW(session.get(), host.c_str(), parts.nPort, nullptr, nullptr,
                                       INTERNET_SERVICE_HTTP, 0, 0));
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI |
                  INTERNET_FLAG_PRAGMA_NOCACHE | INTERNET_FLAG_KEEP_CONNECTION;
    if (secure) flags |= INTERNET_FLAG_SECURE;
    const std::wstring verb = Utf8ToWide(operation.empty() ? "GET" : operation);
    Handle request(connection.get() == nullptr
                       ? nullptr
                       : HttpOpenRequestW(connection.get(), verb.c_str(), object.c_str(), nullptr, nullptr,
                                          nullptr, flags, 0));
    std::wstring headers = Utf8ToWide(extra_headers);
    while (!headers.empty() && (headers.back() == L'\n' || headers.back() == L'\r')) headers.pop_back();
    if (request.get() == nullptr) {
      outcome.error = Failure(GetLastError(), exchange);
    } else if (!HttpSendRequestW(request.get(), headers.empty() ? nullptr : headers.c_str(),
                                 static_cast<DWORD>(headers.size()),
                                 body.empty() ? nullptr : const_cast<char*>(body.data()),
                                 static_cast<DWORD>(body.size()))) {
      outcome.error = Failure(GetLastError(), exchange);
    } else {
      DWORD status = 0;
      DWORD size = sizeof status;
      if (HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                         nullptr))
        outcome.status = static_cast<long>(status);
      {
        const std::string headers_text = WideToUtf8(QueryText(request.get(), HTTP_QUERY_RAW_HEADERS_CRLF));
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
        if (got == 0) break;
        std::lock_guard lock(exchange.body.mutex);
        if (exchange.body.text.size() + got > limits.max_body_bytes) {
          outcome.error = "Response too large";
          break;
        }
        exchange.body.text.append(buffer, got);
        if (std::chrono::steady_clock::now() > deadline) {
          outcome.error = "Timeout";
          break;
        }
      }
    }
    if (exchange.abort) {
      // The session was closed under these handles: they are gone with it.
      request.release();
      connection.release();
    }
  }
  close_session();
  if (exchange.abort) outcome.error = "Cancelled";
  return outcome;
}

}  // namespace

WinInetTransfer::WinInetTransfer(EventLoop& loop, TransferLimits limits)
    : BackgroundTransfer(loop), limits_(limits) {}

WinInetTransfer::~WinInetTransfer() {
  stop();
}

FetchResult WinInetTransfer::fetchText(const std::string& url) {
  TransferExchange exchange;
  TransferOutcome outcome = Perform(url, "GET", "", "", limits_, exchange, nullptr);
  std::lock_guard lock(exchange.body.mutex);
  return FetchResult{std::move(exchange.body.text), outcome.status, std::move(outcome.error)};
}

TransferOutcome WinInetTransfer::perform(const std::string& url, const std::string& operation,
                                         const std::string& body, const std::string& headers,
                                         TransferExchange& exchange) {
  return Perform(url, operation, body, headers, limits_, exchange, &slot_);
}

bool WinInetTransfer::interrupt(TransferExchange&) {
  // Closing the session makes a blocked WinINet call return.
  std::lock_guard lock(slot_.mutex);
  if (slot_.session != nullptr) {
    InternetCloseHandle(slot_.session);
    slot_.session = nullptr;
  }
  return true;
}

}  // namespace callvane
