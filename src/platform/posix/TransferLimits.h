#pragma once

#include <chrono>
#include <cstddef>

namespace callvane {

// Bounds of one HTTP transfer.
struct TransferLimits {
  std::chrono::milliseconds connect_timeout{15000};
  std::chrono::milliseconds total_timeout{60000};
  // Bodies larger than this end the transfer with an error.
  std::size_t max_body_bytes = 64u * 1024 * 1024;
};

}  // namespace callvane
