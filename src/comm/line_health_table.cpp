// SPDX-License-Identifier: GPL-3.0-or-later
#include "comm/line_health_table.h"

#include <cstdio>

namespace kalvor {

namespace {

// Zero-padded to two digits: 7 becomes "07".
std::string two(int v) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

std::string when(const std::optional<CivilTime>& t, const CivilTime& now) {
    if (!t) return "—";
    const std::string time = two(t->hour) + ":" + two(t->minute) + ":" + two(t->second);
    // A time from today shows only the clock time; an earlier one is prefixed with the day, month
    // and two-digit year.
    if (t->year == now.year && t->month == now.month && t->day == now.day) return time;
    return two(t->day) + "." + two(t->month) + "." + two(t->year % 100) + " " + time;
}

}  // namespace

std::string refresh_text(std::optional<double> seconds) {
    if (!seconds) return "—";
    char b[32];
    // The switch is at 9.95 because that value would print as "10.0" with one decimal. So 9.94
    // gives "9.9" and 9.96 gives "10".
    std::snprintf(b, sizeof b, *seconds < 9.95 ? "%.1f" : "%.0f", *seconds);
    return b;
}

const std::vector<std::string>& line_health_headers() {
    static const std::vector<std::string> h = {"№",
                                               "Прибор",
                                               "Опросов",
                                               "Ответов",
                                               "Ошибок CRC",
                                               "Не те ответы",
                                               "Без ответа",
                                               "Повторов",
                                               "Последний ответ",
                                               "Ответов за 5 мин, %",
                                               "Обновление, с",
                                               "Состояние"};
    return h;
}

std::string line_verdict(const LineCounters& c, std::optional<double> share) {
    // Nothing sent to the instrument yet.
    if (c.polls + c.commands == 0) return "нет обмена";
    const int failures = c.retries + c.gave_up;
    // No retries or give-ups, or at least 95 % of recent polls answered, counts as normal however
    // many errors came earlier.
    if (failures == 0 || (share && *share >= 0.95)) return "норма";
    // Damage is blamed when damaged plus wrong answers are at least half the failures. For
    // example, 2 CRC errors and 0 wrong against 4 failures gives 4 ≥ 4.
    if ((c.crc_errors + c.wrong) * 2 >= failures) return "помехи";
    // Nothing good ever came back, or no poll in the window was answered.
    if (c.answers + c.replies == 0 || (share && *share == 0.0)) return "молчит";
    return "сбои";
}

std::vector<std::vector<std::string>> line_health_rows(const DeviceModel& m, const LineHealth& h,
                                                       const CivilTime& now) {
    std::vector<std::vector<std::string>> rows;
    // Bounded both by the object's instrument count and by the slots the health keeps.
    for (int s = 1; s <= m.obj.kvo && s <= kSlots; ++s) {
        const LineCounters& c = h.counters(s);
        const std::optional<double> share = h.good_share(s);
        std::string percent = "—";
        if (share) {
            char b[16];
            // The share as a whole percent, 0.756 giving "76".
            std::snprintf(b, sizeof b, "%.0f", *share * 100.0);
            percent = b;
        }
        rows.push_back({std::to_string(s), m.slots[s].name.str(), std::to_string(c.polls),
                        std::to_string(c.answers), std::to_string(c.crc_errors),
                        std::to_string(c.wrong), std::to_string(c.gave_up),
                        std::to_string(c.retries), when(c.last_good, now), percent,
                        refresh_text(h.refresh_s(s)), line_verdict(c, share)});
    }
    return rows;
}

}  // namespace kalvor
