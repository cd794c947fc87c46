// libcurl is opened the first time a transfer needs it, not when the program starts: with its
// TLS, Kerberos, LDAP and SSH libraries it is a large part of what a start would otherwise map
// and relocate before the first window, and an XML run needs none of it until its first lookup.
// The program calls libcurl's own names; each one here opens the library once and forwards.
// When libcurl cannot be opened every call fails the way libcurl reports a failure.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

namespace {

constexpr const char* kLibrary = "libcurl.so.4";

struct Curl {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_global_cleanup) global_cleanup = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_reset) easy_reset = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_share_init) share_init = nullptr;
  decltype(&::curl_share_setopt) share_setopt = nullptr;
  decltype(&::curl_share_cleanup) share_cleanup = nullptr;
  decltype(&::curl_url) url = nullptr;
  decltype(&::curl_url_set) url_set = nullptr;
  decltype(&::curl_url_get) url_get = nullptr;
  decltype(&::curl_url_cleanup) url_cleanup = nullptr;
  decltype(&::curl_free) free = nullptr;
  bool loaded = false;
};

template <typename F>
bool Resolve(void* handle, F& f, const char* name) {
  f = reinterpret_cast<F>(dlsym(handle, name));
  return f != nullptr;
}

const Curl& Library() {
  static Curl curl;
  static std::once_flag once;
  std::call_once(once, [] {
    void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
    Curl c;
    c.loaded = Resolve(handle, c.global_init, "curl_global_init") &&
               Resolve(handle, c.global_cleanup, "curl_global_cleanup") &&
               Resolve(handle, c.easy_init, "curl_easy_init") &&
               Resolve(handle, c.easy_setopt, "curl_easy_setopt") &&
               Resolve(handle, c.easy_perform, "curl_easy_perform") &&
               Resolve(handle, c.easy_getinfo, "curl_easy_getinfo") &&
               Resolve(handle, c.easy_reset, "curl_easy_reset") &&
               Resolve(handle, c.easy_cleanup, "curl_easy_cleanup") &&
               Resolve(handle, c.easy_strerror, "curl_easy_strerror") &&
               Resolve(handle, c.slist_append, "curl_slist_append") &&
               Resolve(handle, c.slist_free_all, "curl_slist_free_all") &&
               Resolve(handle, c.share_init, "curl_share_init") &&
               Resolve(handle, c.share_setopt, "curl_share_setopt") &&
               Resolve(handle, c.share_cleanup, "curl_share_cleanup") && Resolve(handle, c.url, "curl_url") &&
               Resolve(handle, c.url_set, "curl_url_set") && Resolve(handle, c.url_get, "curl_url_get") &&
               Resolve(handle, c.url_cleanup, "curl_url_cleanup") && Resolve(handle, c.free, "curl_free");
    // The library stays open for the run; a partial one is not used at all.
    if (c.loaded) curl = c;
  });
  return curl;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  const Curl& c = Library();
  return c.loaded ? c.global_init(flags) : CURLE_FAILED_INIT;
}

void curl_global_cleanup(void) {
  const Curl& c = Library();
  if (c.loaded) c.global_cleanup();
}

CURL* curl_easy_init(void) {
  const Curl& c = Library();
  return c.loaded ? c.easy_init() : nullptr;
}

// The value's type follows from the option's number, as libcurl reads it.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  const Curl& c = Library();
  if (!c.loaded) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    rc = c.easy_setopt(curl, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    rc = c.easy_setopt(curl, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    rc = c.easy_setopt(curl, option, va_arg(args, void (*)()));
  } else if (option < CURLOPTTYPE_BLOB) {
    rc = c.easy_setopt(curl, option, va_arg(args, curl_off_t));
  } else {
    rc = c.easy_setopt(curl, option, va_arg(args, void*));
  }
  va_end(args);
  return rc;
}

CURLcode curl_easy_perform(CURL* curl) {
  const Curl& c = Library();
  return c.loaded ? c.easy_perform(curl) : CURLE_FAILED_INIT;
}

// Every kind of information is given back through a pointer.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  const Curl& c = Library();
  if (!c.loaded) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  void* out = va_arg(args, void*);
  va_end(args);
  return c.easy_getinfo(curl, info, out);
}

void curl_easy_reset(CURL* curl) {
  const Curl& c = Library();
  if (c.loaded) c.easy_reset(curl);
}

void curl_easy_cleanup(CURL* curl) {
  const Curl& c = Library();
  if (c.loaded) c.easy_cleanup(curl);
}

const char* curl_easy_strerror(CURLcode code) {
  const Curl& c = Library();
  return c.loaded ? c.easy_strerror(code) : "libcurl (libcurl.so.4) cannot be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  const Curl& c = Library();
  return c.loaded ? c.slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  const Curl& c = Library();
  if (c.loaded) c.slist_free_all(list);
}

CURLSH* curl_share_init(void) {
  const Curl& c = Library();
  return c.loaded ? c.share_init() : nullptr;
}

// The data kinds to share are numbers; the rest are pointers.
CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
  const Curl& c = Library();
  if (!c.loaded) return CURLSHE_NOT_BUILT_IN;
  va_list args;
  va_start(args, option);
  CURLSHcode rc;
  switch (option) {
    case CURLSHOPT_SHARE:
    case CURLSHOPT_UNSHARE:
      rc = c.share_setopt(share, option, va_arg(args, int));
      break;
    case CURLSHOPT_LOCKFUNC:
    case CURLSHOPT_UNLOCKFUNC:
      rc = c.share_setopt(share, option, va_arg(args, void (*)()));
      break;
    default:
      rc = c.share_setopt(share, option, va_arg(args, void*));
      break;
  }
  va_end(args);
  return rc;
}

CURLSHcode curl_share_cleanup(CURLSH* share) {
  const Curl& c = Library();
  return c.loaded ? c.share_cleanup(share) : CURLSHE_INVALID;
}

CURLU* curl_url(void) {
  const Curl& c = Library();
  return c.loaded ? c.url() : nullptr;
}

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* content, unsigned int flags) {
  const Curl& c = Library();
  return c.loaded ? c.url_set(url, part, content, flags) : CURLUE_BAD_HANDLE;
}

CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** content, unsigned int flags) {
  const Curl& c = Library();
  return c.loaded ? c.url_get(url, part, content, flags) : CURLUE_BAD_HANDLE;
}

void curl_url_cleanup(CURLU* url) {
  const Curl& c = Library();
  if (c.loaded) c.url_cleanup(url);
}

void curl_free(void* p) {
  const Curl& c = Library();
  if (c.loaded) c.free(p);
}

}  // extern "C"
