// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/new_records.h"

#include <cmath>

#include "archive/archive_history.h"

namespace kalvor::station {

namespace {
// Days since 1899-12-30 as minutes since 2000-01-01 (day 36526).
int64_t days_minute(double days) {
    return static_cast<int64_t>(std::llround((days - 36526.0) * 1440.0));
}
std::string two(int v) {
    return std::string{static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)};
}
}  // namespace

NewRecords new_records(const ArchiveStore& st, int nvis, std::optional<int64_t> held) {
    // The read goes on from the held record when the instrument still has it (its first line
    // is that record); otherwise it started again from record 1 and every line is news.
    NewRecords n;
    for (std::size_t i = 0; i < st.lines.size(); ++i) {
        auto line = parse_archive_line(st.lines[i], nvis);
        if (!line) continue;
        const int64_t minute = days_minute(line->row.t);
        if (i == 0 && held && minute == *held) {
            n.held_first = true;
            continue;
        }
        ++n.count;
        n.last = minute;
    }
    return n;
}

std::string new_records_text(const NewRecords& n) {
    if (n.count == 0) return "новых записей нет";
    const CivilTime t = minute_civil(n.last);
    return "новых записей: " + std::to_string(n.count) + ", последняя " + two(t.day) + "." +
           two(t.month) + "." + two(t.year % 100) + " " + two(t.hour) + ":" + two(t.minute);
}

}  // namespace kalvor::station
