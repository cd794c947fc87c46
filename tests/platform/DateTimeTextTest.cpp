/*
 * Checks the conversion between LocalDateTime and US date text, and the count of full clock hours
 * that begin between two times.
 */
#include "platform/DateTimeText.h"

#include <gtest/gtest.h>

namespace callvane {
namespace {

TEST(DateTimeText, FormatsTheUsGeneralForm) {
  struct Case {
    LocalDateTime t;
    const char* text;
  };
  // Hour 0 is written as 12 AM and hour 12 as 12 PM. Each text must also read back as the same
  // time.
  const Case cases[] = {
      {{2009, 1, 4, 19, 59, 0}, "01/04/2009 7:59:00 PM"},
      {{2026, 12, 16, 0, 5, 9}, "12/16/2026 12:05:09 AM"},
      {{2026, 12, 16, 12, 0, 0}, "12/16/2026 12:00:00 PM"},
      {{2026, 2, 28, 11, 59, 59}, "02/28/2026 11:59:59 AM"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDateTime(c.t), c.text);
    EXPECT_EQ(ParseDateTime(c.text), c.t) << c.text;
  }
}

TEST(DateTimeText, ReadsUnpaddedAndRefusesGarbage) {
  EXPECT_EQ(ParseDateTime("1/4/2009 7:59:00 PM"), (LocalDateTime{2009, 1, 4, 19, 59, 0}));
  // A date alone means midnight, and a time without AM or PM is read as 24-hour.
  EXPECT_EQ(ParseDateTime("1/4/2009"), (LocalDateTime{2009, 1, 4, 0, 0, 0}));
  EXPECT_EQ(ParseDateTime("1/4/2009 19:59:00"), (LocalDateTime{2009, 1, 4, 19, 59, 0}));
  // 02/30 has the right form but is no real day, and 13 cannot stand with PM.
  for (const char* bad : {"", "Not Set", "13/01/2009 1:00:00 PM", "02/30/2026 1:00:00 PM",
                          "1/4/2009 13:00:00 PM", "1/4/2009 7:59:00 XM", "1/4/2009 7:60:00 PM"})
    EXPECT_FALSE(ParseDateTime(bad).has_value()) << bad;
}

TEST(DateTimeText, HourBoundariesCountClockHours) {
  struct Case {
    LocalDateTime a, b;
    long long hours;
  };
  // From 23:30 on January 31 to 0:00 on February 2 is 24 hours to the next 23:30 plus one
  // midnight, so 25. A second time before the first gives a negative count.
  const Case cases[] = {
      {{2026, 1, 1, 10, 59, 59}, {2026, 1, 1, 11, 0, 0}, 1},    // one boundary in one second
      {{2026, 1, 1, 10, 0, 0}, {2026, 1, 1, 10, 59, 59}, 0},    // none in almost an hour
      {{2026, 1, 31, 23, 30, 0}, {2026, 2, 1, 23, 30, 0}, 24},  // month end
      {{2026, 1, 31, 23, 30, 0}, {2026, 2, 2, 0, 0, 0}, 25},
      {{2024, 2, 28, 12, 0, 0}, {2024, 3, 1, 12, 0, 0}, 48},  // leap day
      {{2026, 12, 31, 23, 0, 0}, {2027, 1, 1, 0, 0, 0}, 1},   // year end
      {{2026, 1, 2, 0, 0, 0}, {2026, 1, 1, 0, 0, 0}, -24},
  };
  for (const Case& c : cases) EXPECT_EQ(HourBoundariesBetween(c.a, c.b), c.hours) << FormatDateTime(c.a);
}

}  // namespace
}  // namespace callvane
