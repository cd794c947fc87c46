#include "platform/headless/WebSession.h"

#include <curl/curl.h>

#include <mutex>

namespace callvane {
namespace {

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  ~CurlGlobal() { curl_global_cleanup(); }
};

struct Sink {
  std::string body;
  std::size_t cap = 0;
  bool too_large = false;
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  if (sink->body.size() + n > sink->cap) {
    sink->too_large = true;
    return 0;
  }
  sink->body.append(data, n);
  return n;
}

}  // namespace

struct WebSession::Shared {
  Shared() {
    static CurlGlobal global;
    share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, Lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, Unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
  ~Shared() { curl_share_cleanup(share); }

  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[data % CURL_LOCK_DATA_LAST].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Shared*>(user)->locks[data % CURL_LOCK_DATA_LAST].unlock();
  }

  CURLSH* share = nullptr;
  std::mutex locks[CURL_LOCK_DATA_LAST];
};

WebSession::WebSession() : WebSession(Limits{}) {}

WebSession::WebSession(Limits limits) : limits_(limits), shared_(std::make_unique<Shared>()) {}

WebSession::~WebSession() = default;

WebResponse WebSession::request(const std::string& method, const std::string& url, const std::string& body,
                                const std::string& content_type) {
  WebResponse response;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    response.error = "Cannot start a transfer";
    return response;
  }
  Sink sink;
  sink.cap = limits_.max_body_bytes;
  curl_slist* headers = nullptr;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_SHARE, shared_->share);
  curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");  // cookies in memory, for the run
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connect_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.total_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Callvane");
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  if (method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
    if (!content_type.empty()) {
      headers = curl_slist_append(headers, ("Content-Type: " + content_type).c_str());
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    }
  }
  char error_buffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);

  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  char* effective = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr)
    response.effective_url = effective;
  char* type = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr)
    response.content_type = type;
  if (rc != CURLE_OK) {
    if (sink.too_large)
      response.error = "Response too large";
    else if (rc == CURLE_OPERATION_TIMEDOUT)
      response.error = "Timeout";
    else
      response.error = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(rc);
  }
  response.body = std::move(sink.body);
  if (headers != nullptr) curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return response;
}

std::string WebSession::cookies() {
  std::string out;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return out;
  curl_easy_setopt(curl, CURLOPT_SHARE, shared_->share);
  curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
  curl_slist* list = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_COOKIELIST, &list) == CURLE_OK) {
    for (curl_slist* p = list; p != nullptr; p = p->next) {
      out += p->data;
      out += '\n';
    }
    curl_slist_free_all(list);
  }
  curl_easy_cleanup(curl);
  return out;
}

}  // namespace callvane
