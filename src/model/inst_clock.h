// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The instruments' clock: a two-digit year and the minutes since 1 January 00:00 of that year,
// with the instruments' own leap rule (divisible by 4 and not by 10).
#include <cstdint>
#include <string>

namespace kalvor {

struct InstStamp {
    uint8_t year = 0;      // two digits
    uint32_t minutes = 0;  // since 1 January 00:00, 24 bits on the wire
    bool operator==(const InstStamp&) const = default;
};

// Local calendar date and time, as the PC clock gives it.
struct CivilTime {
    int year = 2000;  // four digits
    int month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

bool inst_leap(int two_digit_year);
int inst_month_days(int two_digit_year, int month);
uint32_t inst_year_minutes(int two_digit_year);

// The date and time a stamp stands for (years 2000..2099 and on, as minute counts roll over).
CivilTime stamp_civil(InstStamp s);
// "dd.mm.yy  hh:mm" (two blanks). Minute counts past the year's end roll into later years.
std::string stamp_text(InstStamp s);
// The PC's date and time as an instrument stamp; seconds are dropped.
InstStamp pc_stamp(const CivilTime& t);

// The process-wide clock, injectable so that tests can set the PC date and time.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual CivilTime now() const = 0;
};
// The system's local time.
const Clock& system_clock();

}  // namespace kalvor
