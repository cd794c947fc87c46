#pragma once

#include "platform/Clock.h"

namespace callvane {

// The local time from GetLocalTime.
class Win32Clock : public Clock {
 public:
  LocalDateTime now() const override;
};

}  // namespace callvane
