/*
 * Reads strings and numbers from the machine's registry and writes numbers to it. Each call opens
 * its key afresh through a guard that closes it on return, so no handle is kept between calls.
 * Both reads go through one query that fetches type and bytes, then accept only the exact type
 * they want.
 */
#include "platform/win32/Win32Registry.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/win32/WideText.h"

namespace callvane {
namespace {

// Reads ask for this too, so they can come back empty for an account that may not write the key.
constexpr REGSAM kFullAccess = 0x3F;

// An open key, closed when it goes.
class Key {
 public:
  explicit Key(const std::string& path) {
    // The A functions take text in the system's code page, while callers pass UTF-8.
    const std::string ansi = Utf8ToSystemAnsi(path);
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, ansi.c_str(), 0, kFullAccess | KEY_WOW64_64KEY, &key_) !=
        ERROR_SUCCESS)
      key_ = nullptr;
  }
  ~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// The value's type and bytes; nothing when the key or value is missing.
std::optional<std::pair<DWORD, std::vector<unsigned char>>> Query(const std::string& path,
                                                                  const std::string& name) {
  Key key(path);
  if (key.get() == nullptr) return std::nullopt;
  const std::string value_name = Utf8ToSystemAnsi(name);
  DWORD type = 0;
  DWORD size = 0;
  // With no buffer the call only reports the size. If the value grows before the second call, that
  // one fails and the value reads as missing.
  if (RegQueryValueExA(key.get(), value_name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
    return std::nullopt;
  std::vector<unsigned char> data(size);
  if (RegQueryValueExA(key.get(), value_name.c_str(), nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
    return std::nullopt;
  data.resize(size);
  return std::make_pair(type, std::move(data));
}

}  // namespace

std::optional<std::string> Win32Registry::readString(const std::string& key, const std::string& name) {
  auto value = Query(key, name);
  if (!value || value->first != REG_SZ) return std::nullopt;
  std::string text(value->second.begin(), value->second.end());
  // Without its terminating NUL (and anything a careless writer left after one).
  if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return text;
}

std::optional<std::uint32_t> Win32Registry::readDword(const std::string& key, const std::string& name) {
  auto value = Query(key, name);
  // The size check keeps the copy below inside the data, as a stored type does not guarantee four
  // bytes.
  if (!value || value->first != REG_DWORD || value->second.size() != sizeof(DWORD)) return std::nullopt;
  DWORD number = 0;
  std::memcpy(&number, value->second.data(), sizeof number);
  return number;
}

bool Win32Registry::writeDword(const std::string& key, const std::string& name, std::uint32_t value) {
  // A missing key means false, but a missing value under an existing key is created.
  Key open(key);
  if (open.get() == nullptr) return false;
  const std::string value_name = Utf8ToSystemAnsi(name);
  const DWORD data = value;
  return RegSetValueExA(open.get(), value_name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                        sizeof data) == ERROR_SUCCESS;
}

}  // namespace callvane
