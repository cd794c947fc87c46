/*
 * Copies stored zip data into the caller's buffer and reports data that does not fit.
 */
#include "update/StoredCopy.h"

#include <algorithm>
#include <cstring>

#include "update/ZipErrors.h"

namespace callvane {

InflateResult StoredCopy(std::span<const std::uint8_t> input, std::span<std::uint8_t> output) {
  InflateResult r;
  r.written = std::min(input.size(), output.size());
  // An empty span may hold a null pointer, which memcpy must not get even for zero bytes.
  if (r.written != 0) std::memcpy(output.data(), input.data(), r.written);
  if (input.size() > output.size()) {
    r.status = InflateStatus::kWritePastOutput;
    r.text = zip_error::kWritePastOutput;
  }
  return r;
}

}  // namespace callvane
