// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/archive_csv.h"

#include <gtest/gtest.h>

#include "archive/archive_store.h"
#include "engine_harness.h"
#include "model/file_io.h"
#include "test_util.h"

using namespace kalvor;

namespace {
// A one-instrument object with two shown signals. Both signal names contain commas, so the CSV
// header must quote them. The "pH   " symbol has trailing spaces, which the expected header drops.
DeviceModel two_shown() {
    DeviceModel m;
    enginetest::make_object(m, 1);
    m.types[1].nvis = 2;
    m.slots[1].signame[1] = "Кислотность";
    m.slots[1].ssym[1] = "pH   ";
    m.slots[1].signame[2] = "Температура, вода";
    m.slots[1].ssym[2] = "°C";
    return m;
}
}  // namespace

TEST(ArchiveCsv, IsoTimes) {
    struct Case {
        const char* stamp;
        const char* iso;
    } cases[] = {{"16.12.26  14:30", "2026-12-16T14:30:00"},
                 {"29.02.24  23:59:59", "2024-02-29T23:59:59"},
                 {"01.01.00  00:00", "2000-01-01T00:00:00"},
                 {"31.12.99  12:00", "1999-12-31T12:00:00"}};
    for (const Case& c : cases) {
        double d;
        ASSERT_TRUE(parse_stamp(c.stamp, d));
        EXPECT_EQ(iso_time(d), c.iso);
    }
}

TEST(ArchiveCsv, HeaderRowsAndRefusal) {
    DeviceModel m = two_shown();
    std::vector<std::string> lines = {"16.12.26  14:30   7,02   25,3",
                                      "16.12.26  14:40    Nan   -5,0   10",
                                      "16.12.26  14:50   +Inf"};
    auto csv = archive_csv(lines, m, 1);
    ASSERT_TRUE(csv) << csv.error();
    EXPECT_EQ(*csv,
              "Время,\"Кислотность, pH\",\"Температура, вода, °C\"\r\n"
              "2026-12-16T14:30:00,7.02,25.3\r\n"
              "2026-12-16T14:40:00,,-5.0\r\n"
              "2026-12-16T14:50:00,inf,\r\n");
    lines.push_back("это не архив");
    auto bad = archive_csv(lines, m, 1);
    ASSERT_FALSE(bad);
    // The refused line is the fourth, so the error names "Строка 4".
    EXPECT_NE(bad.error().find("Строка 4"), std::string::npos) << bad.error();

    testutil::TempDir d;
    // With the bad line removed, the exported file must hold the same bytes as the accepted text
    // above.
    lines.pop_back();
    ASSERT_TRUE(export_csv(lines, m, 1, d.file("a.csv")));
    auto b = read_file(d.file("a.csv"));
    ASSERT_TRUE(b);
    EXPECT_EQ(std::string(b->begin(), b->end()), *csv);
}
