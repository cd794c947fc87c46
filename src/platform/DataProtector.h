#pragma once

#include <optional>
#include <string>

namespace callvane {

// Per-user protection of secrets stored in settings files. protect() gives an opaque
// binary blob that only this user can turn back; unprotect() gives nothing for a blob
// that is not one of ours or was changed.
class DataProtector {
 public:
  virtual ~DataProtector() = default;
  virtual std::optional<std::string> protect(const std::string& plain) = 0;
  virtual std::optional<std::string> unprotect(const std::string& blob) = 0;
};

}  // namespace callvane
