// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/archive_history.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace kalvor {

namespace {
// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // Counting the year from March puts the leap day at its end, so January and February belong to
    // the year before; for 2000-02-10 the day of that year is (153*11+2)/5 + 9 = 346.
    y -= m <= 2;
    // The 400-year era is floored for negative years, so year -1 falls in era -1 rather than 0.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Each era has 146097 days, and 719468 moves day 0 from 0000-03-01 to 1970-01-01.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civil_from_days(int64_t z, int& y, int& m, int& d) {
    // The inverse of days_from_civil, with the same March-based year and 400-year eras, so a day
    // taken through both comes back unchanged.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // Months 1 and 2 lie at the end of the March-based year, so they count to the next calendar
    // year.
    y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

// Both bounds below rest on this value, so it must be initialised before them, as it is by
// standing first in this file.
const int64_t kDays2000 = days_from_civil(2000, 1, 1);
}  // namespace

int64_t civil_minute(const CivilTime& t) {
    const int64_t days =
        days_from_civil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) -
        kDays2000;
    // Seconds are dropped: 2000-01-02 01:30:45 gives 1*1440 + 90 = 1530.
    return days * 1440 + t.hour * 60 + t.minute;
}

namespace {
const int64_t kFirstMinute = civil_minute({kFirstYear, 1, 1, 0, 0, 0});
// The end bound is the first minute after 2099, so the range is half-open.
const int64_t kEndMinute = civil_minute({kLastYear + 1, 1, 1, 0, 0, 0});
}  // namespace

bool minute_in_range(int64_t minute) {
    return minute >= kFirstMinute && minute < kEndMinute;
}

CivilTime minute_civil(int64_t minute) {
    minute = std::clamp(minute, kFirstMinute, kEndMinute - 1);
    // Division truncates toward zero, so a negative minute is moved down a day: -1 gives days -1
    // and rest 1439, that is 1999-12-31 23:59.
    int64_t days = minute / 1440, rest = minute % 1440;
    if (rest < 0) {
        rest += 1440;
        --days;
    }
    CivilTime c;
    civil_from_days(days + kDays2000, c.year, c.month, c.day);
    c.hour = static_cast<int>(rest / 60);
    c.minute = static_cast<int>(rest % 60);
    return c;
}

int64_t stamp_minute(InstStamp s) {
    return civil_minute(stamp_civil(s));
}

std::string minute_iso(int64_t minute) {
    const CivilTime c = minute_civil(minute);
    std::tm tm{};
    tm.tm_year = c.year - 1900;
    tm.tm_mon = c.month - 1;
    tm.tm_mday = c.day;
    tm.tm_hour = c.hour;
    tm.tm_min = c.minute;
    // A negative tm_isdst lets mktime decide whether summer time applied then; mktime fills
    // tm_gmtoff with the offset, and when it fails the stamp carries +00:00.
    tm.tm_isdst = -1;
    long off = 0;
    if (std::mktime(&tm) != static_cast<std::time_t>(-1)) off = tm.tm_gmtoff;
    const char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    char buf[48];
    // The offset in seconds splits into hours and minutes: 19800 gives +05:30.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:00%c%02ld:%02ld", c.year, c.month,
                  c.day, c.hour, c.minute, sign, off / 3600, off / 60 % 60);
    return buf;
}

namespace {
// `n` decimal digits at text[at..]; -1 when any of them is not a digit.
int digits(const std::string& text, std::size_t at, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
        const char c = text[at + static_cast<std::size_t>(i)];
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

std::optional<int64_t> parse_iso(const std::string& text, bool with_time) {
    const std::size_t n = text.size();
    // Only lengths 10, 16 and 19 pass, which keeps every fixed index below inside the text.
    if (n != 10 && !(with_time && (n == 16 || n == 19))) return std::nullopt;
    if (text[4] != '-' || text[7] != '-') return std::nullopt;
    CivilTime c;
    // A field with a non-digit reads as -1 and is refused by the range check below.
    c.year = digits(text, 0, 4);
    c.month = digits(text, 5, 2);
    c.day = digits(text, 8, 2);
    if (n >= 16) {
        if (text[10] != 'T' || text[13] != ':') return std::nullopt;
        c.hour = digits(text, 11, 2);
        c.minute = digits(text, 14, 2);
        // Seconds are checked for 00..59 and then dropped.
        if (n == 19 && (text[16] != ':' || digits(text, 17, 2) < 0 || digits(text, 17, 2) > 59))
            return std::nullopt;
    }
    if (c.year < kFirstYear || c.year > kLastYear || c.month < 1 || c.month > 12 || c.day < 1 ||
        c.day > 31 || c.hour < 0 || c.hour > 23 || c.minute < 0 || c.minute > 59)
        return std::nullopt;
    const int64_t m = civil_minute(c);
    const CivilTime back = minute_civil(m);
    // A day the month lacks rolls into the next month, so the round trip refuses it: 2023-02-29
    // comes back as March 1.
    if (back.day != c.day || back.month != c.month) return std::nullopt;  // 31 April
    return m;
}
}  // namespace

std::optional<int64_t> parse_iso_minute(const std::string& text) {
    return parse_iso(text, true);
}

std::optional<int64_t> parse_iso_day(const std::string& text) {
    return parse_iso(text, false);
}

}  // namespace kalvor
