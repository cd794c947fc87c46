/*
 * Runs HTTP requests on short-lived libcurl easy handles joined by one share handle, which keeps
 * cookies and DNS results between them. The first call that needs the share handle creates it;
 * each request, cookie listing or cookie insertion then attaches its own easy handle to it. A
 * request's body and headers gather in objects local to that call, so concurrent calls meet only
 * in the share handle, where a mutex per kind of data keeps them apart.
 */
#include "platform/headless/WebSession.h"

#include <mutex>
#include <string_view>

#include "platform/posix/CurlEasy.h"

namespace callvane {
namespace {

// Keeps the header block of the last response: a redirect or 100-continue starts a new one.
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* headers = static_cast<std::string*>(user);
  const std::size_t n = size * count;
  // libcurl passes one header line per call, without a closing zero, so a check at the start of
  // this view finds each status line.
  if (std::string_view(data, n).rfind("HTTP/", 0) == 0) headers->clear();
  headers->append(data, n);
  return n;
}

}  // namespace

// libcurl gets this object's address for the lock callbacks, so it must not move; the unique_ptr
// keeps it in place.
struct WebSession::Shared {
  Shared() {
    EnsureCurlGlobal();
    share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, Lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, Unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
  // The mutexes are destroyed after this body, so libcurl can still lock them during the clean-up.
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

WebSession::WebSession() : WebSession(kPageLimits) {}

WebSession::WebSession(TransferLimits limits) : limits_(limits) {}

// Defined here because destroying the unique_ptr needs the complete Shared type.
WebSession::~WebSession() = default;

WebSession::Shared& WebSession::shared() {
  std::call_once(shared_once_, [this] { shared_ = std::make_unique<Shared>(); });
  return *shared_;
}

WebResponse WebSession::request(const std::string& method, const std::string& url, const std::string& body,
                                const std::string& extra_headers) {
  WebResponse response;
  CurlBody sink;
  CURL* curl = OpenCurlEasy(url, limits_, sink);
  if (curl == nullptr) {
    response.error = "Cannot start a transfer";
    return response;
  }
  curl_slist* headers = AppendHeaderLines(nullptr, extra_headers);
  if (headers != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response.headers);
  curl_easy_setopt(curl, CURLOPT_SHARE, shared().share);
  curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");  // cookies in memory, for the run
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  if (method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // Set before COPYPOSTFIELDS, which copies this many bytes; without it the copy would end at
    // the first zero byte.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
  }
  char error_buffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);

  const CURLcode rc = curl_easy_perform(curl);
  // Read after a failure too: a 200 answer that outgrows the cap yields status 200, a partial body
  // and an error, so callers must check error.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  char* effective = nullptr;
  // This string and the content type belong to the handle, so both are copied before its clean-up.
  if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr)
    response.effective_url = effective;
  char* type = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr)
    response.content_type = type;
  if (rc != CURLE_OK) response.error = CurlFailure(rc, sink, error_buffer);
  response.body = std::move(sink.text);
  // libcurl does not copy the list, so it has to last until the transfer is over.
  if (headers != nullptr) curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return response;
}

std::string WebSession::cookies() {
  std::string out;
  // Comes first because creating Shared also does libcurl's global set-up, which must precede
  // curl_easy_init.
  Shared& jar = shared();
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return out;
  curl_easy_setopt(curl, CURLOPT_SHARE, jar.share);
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

void WebSession::addCookie(const std::string& netscape_line) {
  // libcurl would take "Set-Cookie:" lines and file commands ("ALL", "FLUSH", ...) here too.
  if (netscape_line.find_first_of("\r\n") != std::string::npos ||
      netscape_line.find('\t') == std::string::npos)
    return;
  Shared& jar = shared();
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return;
  // Attached before the cookie is given, so that the cookie lands in the common jar and outlives
  // this handle.
  curl_easy_setopt(curl, CURLOPT_SHARE, jar.share);
  curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(curl, CURLOPT_COOKIELIST, netscape_line.c_str());
  curl_easy_cleanup(curl);
}

}  // namespace callvane
