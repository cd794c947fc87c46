#include "platform/win32/WinInetTransfer.h"

#include <windows.h>

#include <wininet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

#include "platform/EventLoop.h"
#include "platform/TextCompare.h"
#include "platform/win32/WideText.h"

namespace callvane {
namespace {

struct Outcome {
  long status = 0;
  std::string error;
};

// What one transfer collects, shared with the worker thread under the mutex.
struct Sink {
  std::mutex mutex;
  std::string body;
  std::string headers;
  // The session handle while the transfer runs; closing it makes a blocked call return.
  HINTERNET session = nullptr;
  std::atomic<bool> abort{false};
};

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

std::string Failure(DWORD error, const Sink& sink) {
  if (sink.abort) return "Cancelled";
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

Outcome Perform(const std::string& url, const std::string& operation, const std::string& body,
                const std::string& extra_headers, const TransferLimits& limits, Sink& sink) {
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
  if (session.get() == nullptr) return {0, Failure(GetLastError(), sink)};
  DWORD connect_ms = static_cast<DWORD>(limits.connect_timeout.count());
  DWORD total_ms = static_cast<DWORD>(limits.total_timeout.count());
  InternetSetOptionW(session.get(), INTERNET_OPTION_CONNECT_TIMEOUT, &connect_ms, sizeof connect_ms);
  InternetSetOptionW(session.get(), INTERNET_OPTION_SEND_TIMEOUT, &total_ms, sizeof total_ms);
  InternetSetOptionW(session.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, &total_ms, sizeof total_ms);
  {
    std::lock_guard lock(sink.mutex);
    if (sink.abort) return {0, "Cancelled"};
    sink.session = session.get();
  }
  // From here cancel() may close the session under us; whoever clears sink.session closes it.
  auto close_session = [&] {
    std::lock_guard lock(sink.mutex);
    if (sink.session == nullptr) session.release();
    sink.session = nullptr;
  };
  Outcome outcome;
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
      outcome.error = Failure(GetLastError(), sink);
    } else if (!HttpSendRequestW(request.get(), headers.empty() ? nullptr : headers.c_str(),
                                 static_cast<DWORD>(headers.size()),
                                 body.empty() ? nullptr : const_cast<char*>(body.data()),
                                 static_cast<DWORD>(body.size()))) {
      outcome.error = Failure(GetLastError(), sink);
    } else {
      DWORD status = 0;
      DWORD size = sizeof status;
      if (HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                         nullptr))
        outcome.status = static_cast<long>(status);
      {
        const std::string headers_text = WideToUtf8(QueryText(request.get(), HTTP_QUERY_RAW_HEADERS_CRLF));
        std::lock_guard lock(sink.mutex);
        sink.headers = headers_text;
      }
      char buffer[16384];
      for (;;) {
        DWORD got = 0;
        if (!InternetReadFile(request.get(), buffer, sizeof buffer, &got)) {
          outcome.error = Failure(GetLastError(), sink);
          break;
        }
        if (got == 0) break;
        std::lock_guard lock(sink.mutex);
        if (sink.body.size() + got > limits.max_body_bytes) {
          outcome.error = "Response too large";
          break;
        }
        sink.body.append(buffer, got);
        if (std::chrono::steady_clock::now() > deadline) {
          outcome.error = "Timeout";
          break;
        }
      }
    }
    if (sink.abort) {
      // The session was closed under these handles: they are gone with it.
      request.release();
      connection.release();
    }
  }
  close_session();
  if (sink.abort) outcome.error = "Cancelled";
  return outcome;
}

}  // namespace

struct WinInetTransfer::Request {
  Sink sink;
  // UI thread only.
  bool executing = true;
  std::size_t read_pos = 0;
  Outcome outcome;
};

WinInetTransfer::WinInetTransfer(EventLoop& loop, TransferLimits limits) : loop_(loop), limits_(limits) {}

WinInetTransfer::~WinInetTransfer() {
  alive_.reset();
  cancel();
}

FetchResult WinInetTransfer::fetchText(const std::string& url) {
  Sink sink;
  Outcome outcome = Perform(url, "GET", "", "", limits_, sink);
  std::lock_guard lock(sink.mutex);
  return FetchResult{std::move(sink.body), outcome.status, std::move(outcome.error)};
}

void WinInetTransfer::execute(const std::string& url, const std::string& operation, const std::string& body,
                              const std::string& headers) {
  cancel();
  const std::string target = url.empty() ? url_ : url;
  auto request = std::make_shared<Request>();
  current_ = request;
  raise(request, icConnecting);
  worker_ = std::thread([this, alive = std::weak_ptr<bool>(alive_), request, target, operation, body, headers,
                         limits = limits_] {
    Outcome outcome = Perform(target, operation, body, headers, limits, request->sink);
    if (request->sink.abort) return;
    loop_.post([this, alive, request, outcome] {
      if (alive.expired() || request != current_) return;  // gone, cancelled or replaced meanwhile
      request->outcome = outcome;
      request->executing = false;
      if (!outcome.error.empty()) {
        if (onStateChanged) onStateChanged(icError);
        return;
      }
      if (onStateChanged) onStateChanged(icResponseReceived);
      if (request == current_ && onStateChanged) onStateChanged(icResponseCompleted);
    });
  });
}

void WinInetTransfer::raise(const std::shared_ptr<Request>& request, State state) {
  loop_.post([this, alive = std::weak_ptr<bool>(alive_), request, state] {
    if (!alive.expired() && request == current_ && onStateChanged) onStateChanged(state);
  });
}

bool WinInetTransfer::stillExecuting() const {
  return current_ != nullptr && current_->executing;
}

std::string WinInetTransfer::getHeader(const std::string& name) const {
  if (!current_) return "";
  std::string headers;
  {
    std::lock_guard lock(current_->sink.mutex);
    headers = current_->sink.headers;
  }
  if (name.empty()) return headers;
  for (std::size_t start = 0; start < headers.size();) {
    std::size_t end = headers.find('\n', start);
    if (end == std::string::npos) end = headers.size();
    std::string_view line(headers.data() + start, end - start);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && EqualsNoCase(line.substr(0, colon), name)) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.remove_suffix(1);
      return std::string(value);
    }
    start = end + 1;
  }
  return "";
}

std::string WinInetTransfer::getChunk(std::size_t max_bytes) {
  if (!current_) return "";
  std::lock_guard lock(current_->sink.mutex);
  const std::string& body = current_->sink.body;
  const std::size_t pos = std::min(current_->read_pos, body.size());
  std::string chunk = body.substr(pos, max_bytes);
  current_->read_pos = pos + chunk.size();
  return chunk;
}

long WinInetTransfer::responseCode() const {
  return current_ ? current_->outcome.status : 0;
}

std::string WinInetTransfer::responseInfo() const {
  return current_ ? current_->outcome.error : "";
}

void WinInetTransfer::cancel() {
  if (current_) {
    Sink& sink = current_->sink;
    std::lock_guard lock(sink.mutex);
    sink.abort = true;
    if (sink.session != nullptr) {
      InternetCloseHandle(sink.session);
      sink.session = nullptr;
    }
  }
  if (worker_.joinable()) worker_.join();
  current_.reset();
}

}  // namespace callvane
