/*
 * Passes bytes through Windows' per-user data protection. In both directions In() lends the input
 * to the system call, which allocates the output, and Take() turns that into a string and frees
 * it.
 */
#include "platform/win32/DpapiDataProtector.h"

#include <windows.h>

#include <dpapi.h>

namespace callvane {
namespace {

// The result points into bytes without copying, so the string must outlive the call that uses it.
DATA_BLOB In(const std::string& bytes) {
  DATA_BLOB blob{};
  blob.cbData = static_cast<DWORD>(bytes.size());
  blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
  return blob;
}

// Takes the system's output buffer, wiping it before it goes back.
std::string Take(DATA_BLOB& out) {
  std::string bytes(reinterpret_cast<const char*>(out.pbData), out.cbData);
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return bytes;
}

}  // namespace

std::optional<std::string> DpapiDataProtector::protect(const std::string& plain) {
  DATA_BLOB in = In(plain);
  DATA_BLOB out{};
  // The description is stored with the blob; unprotect() passes null because it does not read it.
  if (!CryptProtectData(&in, L"Callvane", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return std::nullopt;
  return Take(out);
}

std::optional<std::string> DpapiDataProtector::unprotect(const std::string& blob) {
  if (blob.empty()) return std::nullopt;
  DATA_BLOB in = In(blob);
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return std::nullopt;
  return Take(out);
}

}  // namespace callvane
