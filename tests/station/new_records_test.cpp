// SPDX-License-Identifier: GPL-3.0-or-later
// What "Принять новые" tells: the record the read went on from is no news; a read that started
// again from record 1 (the archive was erased) brings only news; the count and the last time.
#include "station/new_records.h"

#include <gtest/gtest.h>

#include "archive/archive_history.h"
#include "sim/demo_files.h"

using namespace kalvor;

namespace {

TEST(NewRecords, HeldRecordIsNoNews) {
    DeviceModel m;
    make_demo_types(m);
    make_demo_object(m);
    const int nvis = archive_nvis(m, 1);
    ArchiveStore st;
    const float v[8] = {7.1f, 20.0f, 7.2f, 21.0f};
    const char* stamps[] = {"17.12.26  10:20", "17.12.26  10:30", "17.12.26  10:40"};
    for (int i = 0; i < 3; ++i) arline(st, m, 1, i + 1, stamps[i], v, nvis);
    const int64_t at_1020 = civil_minute(CivilTime{2026, 12, 17, 10, 20, 0});
    struct Case {
        const char* what;
        std::optional<int64_t> held;
        int count;
        bool held_first;
        const char* text;
    } cases[] = {
        {"went on from the held record", at_1020, 2, true,
         "новых записей: 2, последняя 17.12.26 10:40"},
        {"nothing held", std::nullopt, 3, false, "новых записей: 3, последняя 17.12.26 10:40"},
        {"started again from record 1", at_1020 - 600, 3, false,
         "новых записей: 3, последняя 17.12.26 10:40"},
    };
    for (const Case& c : cases) {
        const station::NewRecords n = station::new_records(st, nvis, c.held);
        EXPECT_EQ(n.count, c.count) << c.what;
        EXPECT_EQ(n.held_first, c.held_first) << c.what;
        EXPECT_EQ(station::new_records_text(n), c.text) << c.what;
    }
    // Only the held record came: nothing new, and it is not shown as received.
    ArchiveStore one;
    arline(one, m, 1, 1, stamps[0], v, nvis);
    const station::NewRecords n = station::new_records(one, nvis, at_1020);
    EXPECT_TRUE(n.held_first);
    EXPECT_EQ(station::new_records_text(n), "новых записей нет");
}

}  // namespace
