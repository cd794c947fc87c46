/*
 * Declares the POSIX implementation of the Clock interface's local time reading.
 */
#pragma once

#include "platform/Clock.h"

namespace callvane {

class PosixClock : public Clock {
 public:
  LocalDateTime now() const override;
};

}  // namespace callvane
