#pragma once

#include "platform/LocalDateTime.h"

namespace callvane {

// The local time of day. Any thread.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalDateTime now() const = 0;
};

}  // namespace callvane
