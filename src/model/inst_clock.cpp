// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/inst_clock.h"

#include <cstdio>
#include <ctime>

namespace kalvor {

// Year 24 is a leap year here, but 20 and 0 are not, since they are divisible by 10.
bool inst_leap(int y) {
    return y % 4 == 0 && y % 10 != 0;
}

// A month outside 1..12 yields 31 instead of indexing past the table.
int inst_month_days(int y, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 31;
    return kDays[month - 1] + (month == 2 && inst_leap(y) ? 1 : 0);
}

// 366 × 1440 and 365 × 1440 minutes.
uint32_t inst_year_minutes(int y) {
    return inst_leap(y) ? 527040u : 525600u;
}

// Whole years are taken off first, then days and months. Example: year 24 with 86400 minutes is
// day 61; January takes 31 and leap February 29, leaving 1 March 2024, 00:00.
CivilTime stamp_civil(InstStamp s) {
    int y = s.year;
    uint32_t m = s.minutes;
    while (m >= inst_year_minutes(y)) {
        m -= inst_year_minutes(y);
        ++y;
    }
    int d = 1 + static_cast<int>(m / 1440);
    m %= 1440;
    int k = 1;
    while (k < 12 && inst_month_days(y, k) < d) {
        d -= inst_month_days(y, k);
        ++k;
    }
    // After a roll-over y can pass 99, giving years from 2100 on.
    return CivilTime{2000 + y, k, d, static_cast<int>(m / 60), static_cast<int>(m % 60), 0};
}

std::string stamp_text(InstStamp s) {
    const CivilTime c = stamp_civil(s);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%02d  %02d:%02d", c.day, c.month, c.year % 100,
                  c.hour, c.minute);
    return buf;
}

// Only the days before the month and the day itself are counted; the year is reduced modulo 100,
// so 2124 and 2024 give the same stamp.
InstStamp pc_stamp(const CivilTime& t) {
    int y = t.year % 100;
    uint32_t days = 0;
    for (int k = 1; k < t.month; ++k) days += static_cast<uint32_t>(inst_month_days(y, k));
    days += static_cast<uint32_t>(t.day - 1);
    return InstStamp{static_cast<uint8_t>(y),
                     static_cast<uint32_t>(t.hour * 60 + t.minute) + 1440u * days};
}

namespace {
class SystemClock : public Clock {
  public:
    CivilTime now() const override {
        std::time_t t = std::time(nullptr);
        std::tm tm{};
        localtime_r(&t, &tm);
        return CivilTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                         tm.tm_hour,        tm.tm_min,     tm.tm_sec};
    }
};
}  // namespace

const Clock& system_clock() {
    static SystemClock c;
    return c;
}

}  // namespace kalvor
