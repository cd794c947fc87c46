#pragma once

#include <cstdint>
#include <span>

#include "update/InflateDecoder.h"

namespace callvane {

// Method 0: the entry's bytes are the file. Copies at most output.size() bytes: stored data
// longer than the file it claims fails with kWritePastOutput instead of writing past it.
InflateResult StoredCopy(std::span<const std::uint8_t> input, std::span<std::uint8_t> output);

}  // namespace callvane
