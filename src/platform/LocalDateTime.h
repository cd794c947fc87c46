#pragma once

#include <compare>

namespace callvane {

// A local calendar date and wall-clock time, as the program's settings and log show it.
struct LocalDateTime {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;   // 0..23
  int minute = 0;
  int second = 0;

  auto operator<=>(const LocalDateTime&) const = default;
};

}  // namespace callvane
