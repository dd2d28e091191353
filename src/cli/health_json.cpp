// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/health_json.h"

#include <cstdio>

namespace kalvor::cli {

// Gives one row per instrument, from 1 up to the object's kvo, capped at kSlots so a larger kvo
// cannot index past the slot table. Counters are copied as they stand. last_good, good_share and
// refresh_s become JSON null when LineHealth holds no value for them.
nlohmann::json line_health_json(const DeviceModel& m, const LineHealth& h) {
    nlohmann::json rows = nlohmann::json::array();
    for (int s = 1; s <= m.obj.kvo && s <= kSlots; ++s) {
        const LineCounters& c = h.counters(s);
        nlohmann::json last = nullptr;
        if (c.last_good) {
            const CivilTime& t = *c.last_good;
            char buf[48];
            // Zero-padded fields give fixed-width text that sorts in time order. snprintf
            // truncates to the 48-byte buffer rather than overrunning it.
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                          t.hour, t.minute, t.second);
            last = buf;
        }
        nlohmann::json share = nullptr;
        if (auto g = h.good_share(s)) share = *g;
        nlohmann::json refresh = nullptr;
        if (auto r = h.refresh_s(s)) refresh = *r;
        rows.push_back({{"instrument", s},
                        {"name", m.slots[s].name.str()},
                        {"polls", c.polls},
                        {"answers", c.answers},
                        {"commands", c.commands},
                        {"replies", c.replies},
                        {"crc_errors", c.crc_errors},
                        {"wrong", c.wrong},
                        {"gave_up", c.gave_up},
                        {"retries", c.retries},
                        {"late_bytes", c.late_bytes},
                        {"archive_silences", c.silences},
                        {"archive_cut_offs", c.cut_offs},
                        {"last_good", last},
                        {"good_share", share},
                        {"refresh_s", refresh}});
    }
    return {{"line_health", rows}};
}

}  // namespace kalvor::cli
