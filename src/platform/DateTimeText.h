#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/LocalDateTime.h"

namespace callvane {

// The general date-time text, fixed to the US form: "01/04/2009 7:59:00 PM".
std::string FormatDateTime(const LocalDateTime& t);

// Reads the text FormatDateTime writes, and also the unpadded form ("1/4/2009 7:59:00 PM").
// A date alone reads as midnight. Anything else gives nothing.
std::optional<LocalDateTime> ParseDateTime(std::string_view text);

// Whole hours counted between two times as the number of hour boundaries crossed
// (DateDiff "h"): 10:59 to 11:00 is one, 10:00 to 10:59 is none. Negative when b is earlier.
long long HourBoundariesBetween(const LocalDateTime& a, const LocalDateTime& b);

}  // namespace callvane
