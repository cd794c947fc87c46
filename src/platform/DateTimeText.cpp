/*
 * Writes and reads the US date-time text and counts the hour boundaries between two local times.
 * Parsing moves one position through the text with ReadNumber and Expect, which step past what
 * they accept, and gives up at the first mismatch. Hour counting turns both dates into day
 * numbers, with no time zone or daylight-saving correction.
 */
#include "platform/DateTimeText.h"

#include <charconv>
#include <cstdio>

namespace callvane {
namespace {

bool IsLeap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's days_from_civil).
long long DaysFromCivil(int y, int m, int d) {
  // The year is counted from March, which puts the leap day last. 1970-01-01 becomes year 1969,
  // era 4, day 135080 of that era, and the result is 0.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153LL * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Reads an unsigned decimal number of 1..max_digits digits at pos.
bool ReadNumber(std::string_view s, std::size_t& pos, int max_digits, int& out) {
  // Stops at max_digits without looking further; a surplus digit then fails the caller's next
  // Expect. The callers ask for at most four digits, so the conversion cannot overflow.
  std::size_t start = pos;
  while (pos < s.size() && pos - start < static_cast<std::size_t>(max_digits) && s[pos] >= '0' &&
         s[pos] <= '9')
    ++pos;
  if (pos == start) return false;
  std::from_chars(s.data() + start, s.data() + pos, out);
  return true;
}

bool Expect(std::string_view s, std::size_t& pos, char c) {
  if (pos < s.size() && s[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

}  // namespace

std::string FormatDateTime(const LocalDateTime& t) {
  // Hours 0 and 12 both show as 12: 0 gives "12 AM", 19 gives "7 PM".
  int hour12 = t.hour % 12;
  if (hour12 == 0) hour12 = 12;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %d:%02d:%02d %s", t.month, t.day, t.year, hour12, t.minute,
                t.second, t.hour < 12 ? "AM" : "PM");
  return buf;
}

std::optional<LocalDateTime> ParseDateTime(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  LocalDateTime t;
  std::size_t pos = 0;
  if (!ReadNumber(s, pos, 2, t.month) || !Expect(s, pos, '/') || !ReadNumber(s, pos, 2, t.day) ||
      !Expect(s, pos, '/') || !ReadNumber(s, pos, 4, t.year))
    return std::nullopt;
  // The month is checked first because DaysInMonth uses it as an array index. Years below 100 are
  // refused, so "1/4/09" gives nothing.
  if (t.month < 1 || t.month > 12 || t.year < 100 || t.day < 1 || t.day > DaysInMonth(t.year, t.month))
    return std::nullopt;
  if (pos == s.size()) return t;
  if (!Expect(s, pos, ' ')) return std::nullopt;
  int hour = 0;
  if (!ReadNumber(s, pos, 2, hour) || !Expect(s, pos, ':') || !ReadNumber(s, pos, 2, t.minute))
    return std::nullopt;
  // Seconds may be left out, but a colon after the minutes must be followed by a number.
  if (Expect(s, pos, ':') && !ReadNumber(s, pos, 2, t.second)) return std::nullopt;
  if (t.minute > 59 || t.second > 59) return std::nullopt;
  if (pos == s.size()) {  // 24-hour form without AM/PM
    if (hour > 23) return std::nullopt;
    t.hour = hour;
    return t;
  }
  if (!Expect(s, pos, ' ')) return std::nullopt;
  std::string_view ampm = s.substr(pos);
  if (hour < 1 || hour > 12) return std::nullopt;
  if (ampm == "AM") {
    // 12 AM is hour 0 and 12 PM stays 12; otherwise PM adds 12, so 7 PM is 19.
    t.hour = hour == 12 ? 0 : hour;
  } else if (ampm == "PM") {
    t.hour = hour == 12 ? 12 : hour + 12;
  } else {
    return std::nullopt;
  }
  return t;
}

long long HourBoundariesBetween(const LocalDateTime& a, const LocalDateTime& b) {
  // Minutes are left out on purpose of the count: 23:30 to 00:10 the next day is 24 - 23, one
  // hour.
  const long long ha = DaysFromCivil(a.year, a.month, a.day) * 24 + a.hour;
  const long long hb = DaysFromCivil(b.year, b.month, b.day) * 24 + b.hour;
  return hb - ha;
}

}  // namespace callvane
