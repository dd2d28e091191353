// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/graph_table.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <random>

#include "archive/archive_store.h"
#include "engine_harness.h"
#include "model/file_io.h"
#include "test_util.h"

using namespace kalvor;

namespace {
// Three instruments of two shown sensors each; instrument 2 is not polled ("Опрос" "0").
DeviceModel three(const char* poll2 = "0") {
    DeviceModel m;
    enginetest::make_object(m, 3);
    m.types[1].nvis = 2;
    m.comp[2].cells[3] = poll2;
    m.slots[2].poll = std::string(poll2) == "1";
    for (int s = 1; s <= 3; ++s)
        for (int k = 1; k <= 2; ++k) {
            m.slots[s].val[k] = static_cast<float>(s * 10 + k);
            m.slots[s].signame[k] = "S" + std::to_string(s) + "." + std::to_string(k);
            m.slots[s].dec[k] = static_cast<uint8_t>(k);
        }
    return m;
}

double at(const char* stamp) {
    double d = 0;
    EXPECT_TRUE(parse_stamp(stamp, d)) << stamp;
    return d;
}

constexpr double kSecond = 1.0 / 86400;
}  // namespace

TEST(GraphTable, ColumnOrderSkipsPollZeroRows) {
    DeviceModel m = three("0");
    EXPECT_EQ(graph_columns(m), (std::vector<GraphColumn>{{1, 1}, {1, 2}, {3, 1}, {3, 2}}));
    m.slots[3].name = "Сброс";
    EXPECT_EQ(selector_items(m),
              (std::vector<std::string>{"1: S1.1", "1: S1.2", "Сброс: S3.1", "Сброс: S3.2"}));
    // A cell that is neither "0" nor "1" gives columns but no selector items.
    m.comp[2].cells[3] = "x";
    EXPECT_EQ(graph_columns(m).size(), 6u);
    EXPECT_EQ(selector_columns(m).size(), 4u);
    // 15 instruments of 8 sensors fill the 120 columns exactly.
    DeviceModel full;
    enginetest::make_object(full, 15);
    full.types[1].nvis = 8;
    EXPECT_EQ(graph_columns(full).size(), 120u);
}

TEST(GraphTable, StimTruncatesToWholeSeconds) {
    CivilTime c{2026, 12, 6, 9, 5, 7};
    EXPECT_EQ(stim(c), "06.12.26  09:05:07");
    EXPECT_DOUBLE_EQ(stim_days(c), at("06.12.26  09:05:07"));
    const CivilTime back = civil_of_days(stim_days(c));
    EXPECT_EQ(stim(back), stim(c));
    EXPECT_EQ(stim(civil_of_days(at("01.03.24  00:00"))), "01.03.24  00:00:00");
}

TEST(GraphTable, SamplingOverTime) {
    DeviceModel m = three();
    GraphTable g;
    GraphSettings s;
    s.interval = 2;
    s.autosave = 10;
    double now = at("16.12.26  10:00");
    graph_axis_from(g, now);
    // Disconnected: nothing at all, not even the autosave.
    EXPECT_FALSE(graph_step(g, m, s, now, false, true).autosave);
    // Before the startup step the next autosave time is 0: the first connected step saves.
    GraphStep r = graph_step(g, m, s, now, true, false);
    EXPECT_TRUE(r.autosave);
    EXPECT_FALSE(r.sampled);  // no poll cycle yet
    EXPECT_DOUBLE_EQ(g.next_autosave, now + 10.0 / 1440);
    r = graph_step(g, m, s, now, true, true);
    EXPECT_FALSE(r.autosave);
    ASSERT_TRUE(r.sampled);
    EXPECT_EQ(g.count, 1);
    EXPECT_DOUBLE_EQ(g.value(1, 1), 11);
    EXPECT_DOUBLE_EQ(g.value(1, 3), 31);  // instrument 3 moved up past the unpolled one
    EXPECT_DOUBLE_EQ(g.value(1, 5), 0);
    // Within the interval: no sample; after it: the next one.
    EXPECT_FALSE(graph_step(g, m, s, now + kSecond, true, true).sampled);
    m.slots[1].val[1] = 7.5f;
    EXPECT_TRUE(graph_step(g, m, s, now + 2 * kSecond, true, true).sampled);
    EXPECT_EQ(g.count, 2);
    EXPECT_DOUBLE_EQ(g.value(2, 1), 7.5);
    // A pause while disconnected: the next sample time is kept, so the first sample after the
    // next poll cycle comes at once, however late.
    const double later = now + 3600 * kSecond;
    EXPECT_FALSE(graph_step(g, m, s, later, false, false).sampled);
    EXPECT_FALSE(graph_step(g, m, s, later, true, false).sampled);
    EXPECT_TRUE(graph_step(g, m, s, later, true, true).sampled);
    EXPECT_DOUBLE_EQ(g.time(3), later);
    // The axis maximum moves to 5 minutes after a sample past it.
    EXPECT_DOUBLE_EQ(g.axis_max, later + kFiveMinutes);
    EXPECT_DOUBLE_EQ(g.axis_min, now);
}

TEST(GraphTable, ShiftAtRecordLimitAndLoweredLimit) {
    DeviceModel m = three();
    GraphTable g;
    GraphSettings s;
    s.interval = 60;
    s.records = 100;
    const double t0 = at("16.12.26  10:00");
    graph_axis_from(g, t0);
    g.next_autosave = 1e9;
    for (int n = 0; n < 100; ++n) {
        m.slots[1].val[1] = static_cast<float>(n);
        ASSERT_TRUE(graph_step(g, m, s, t0 + n * 60 * kSecond, true, true).sampled);
    }
    EXPECT_EQ(g.count, 100);
    m.slots[1].val[1] = 100;
    graph_step(g, m, s, t0 + 100 * 60 * kSecond, true, true);
    EXPECT_EQ(g.count, 100);
    EXPECT_DOUBLE_EQ(g.value(1, 1), 1);  // sample 1 dropped
    EXPECT_DOUBLE_EQ(g.value(100, 1), 100);
    EXPECT_DOUBLE_EQ(g.time(1), t0 + 60 * kSecond);
    // The first sample is only 1 minute past the axis minimum: the minimum stays.
    EXPECT_DOUBLE_EQ(g.axis_min, t0);
    for (int n = 101; n <= 105; ++n) graph_step(g, m, s, t0 + n * 60 * kSecond, true, true);
    EXPECT_DOUBLE_EQ(g.axis_min, g.time(1));  // 6 minutes past: the minimum jumps to sample 1
    const double jumped = g.axis_min;
    graph_step(g, m, s, t0 + 106 * 60 * kSecond, true, true);
    EXPECT_DOUBLE_EQ(g.axis_min, jumped);  // and stays until sample 1 is 5 minutes past it
    // A lowered limit keeps the count; each new sample pushes the oldest out.
    GraphSettings big = s;
    big.records = 150;
    for (int n = 107; n < 130; ++n) graph_step(g, m, big, t0 + n * 60 * kSecond, true, true);
    EXPECT_EQ(g.count, 123);
    const double oldest = g.time(2);
    graph_step(g, m, s, t0 + 130 * 60 * kSecond, true, true);
    EXPECT_EQ(g.count, 123);
    EXPECT_DOUBLE_EQ(g.time(1), oldest);
}

TEST(GraphTable, FreshMarksFollowTheirSamplesAndFileSamplesAreFresh) {
    DeviceModel m = three();
    GraphTable g;
    GraphSettings s;
    s.interval = 60;
    s.records = 100;
    const double t0 = at("16.12.26  10:00");
    graph_axis_from(g, t0);
    g.next_autosave = 1e9;
    // Sample n: instrument 1 fresh on even n, instrument 2 never; the value is kept either way.
    for (int n = 0; n < 103; ++n) {
        m.slots[1].val[1] = static_cast<float>(n);
        const uint16_t fresh = n % 2 == 0 ? uint16_t(1u << 1) : uint16_t(0);
        ASSERT_TRUE(graph_step(g, m, s, t0 + n * 60 * kSecond, true, true, fresh).sampled);
    }
    ASSERT_EQ(g.count, 100);  // samples 0..2 pushed out: the marks moved with their values
    for (int n = 1; n <= g.count; ++n) {
        const int taken = static_cast<int>(g.value(n, 1));
        EXPECT_EQ(g.is_fresh(n, 1), taken % 2 == 0) << n;
        EXPECT_FALSE(g.is_fresh(n, 2));
    }
    // What the file gives back counts as fresh: only values are kept there.
    ASSERT_TRUE(graph_read_text(g, graph_text(g, 2, {2, 2})).ok());
    EXPECT_EQ(g.count, 100);
    for (int n = 1; n <= g.count; ++n) EXPECT_TRUE(g.is_fresh(n, 1) && g.is_fresh(n, 2)) << n;
}

TEST(GraphTable, ClearEmptiesAndMovesAxis) {
    GraphTable g;
    g.ensure_rows(5);
    g.count = 5;
    const double now = at("16.12.26  12:00");
    graph_clear(g, now);
    EXPECT_EQ(g.count, 0);
    EXPECT_DOUBLE_EQ(g.axis_min, now);
    EXPECT_DOUBLE_EQ(g.axis_max, now + kFiveMinutes);
}

namespace {
// A full table: 10000 samples of 120 columns with every kind of value the file holds.
GraphTable full_table(std::vector<int>& dec) {
    GraphTable g;
    g.ensure_rows(kGraphSamples);
    g.count = kGraphSamples;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-2000, 2000);
    dec.resize(kGraphColumns);
    for (int j = 0; j < kGraphColumns; ++j) dec[static_cast<std::size_t>(j)] = j % 4;
    const double t0 = at("31.12.26  23:00");
    for (int n = 1; n <= g.count; ++n) {
        g.t[static_cast<std::size_t>(n - 1)] = t0 + n * kSecond;
        for (int j = 1; j <= kGraphColumns; ++j) {
            double x = static_cast<double>(static_cast<float>(u(rng)));
            if ((n + j) % 997 == 0) x = std::nan("");
            if ((n + j) % 991 == 0) x = (j % 2) ? HUGE_VAL : -HUGE_VAL;
            g.value(n, j) = x;
        }
    }
    return g;
}
}  // namespace

TEST(GraphTable, FullTableRoundTripByteForByte) {
    testutil::TempDir dir;
    std::vector<int> dec;
    GraphTable g = full_table(dec);
    const std::string path = dir.file(kGraphFileName);
    ASSERT_TRUE(write_graph_file(path, g, kGraphColumns, dec).ok());
    const auto first = testutil::slurp(path);
    // The layout of the first line: date, one blank, time, values in fields of 6, CR LF.
    const std::string text(first.begin(), first.end());
    EXPECT_EQ(text.substr(0, 18), "31.12.26 23:00:01 ");
    EXPECT_EQ(text.substr(0, text.find('\n')).find('.', 18), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kGraphSamples);
    EXPECT_NE(text.find("Nan"), std::string::npos);
    EXPECT_NE(text.find("+Inf"), std::string::npos);
    EXPECT_NE(text.find("-Inf"), std::string::npos);

    GraphTable back;
    ASSERT_TRUE(read_graph_file(path, back).ok());
    ASSERT_EQ(back.count, kGraphSamples);
    EXPECT_DOUBLE_EQ(back.time(kGraphSamples), g.time(kGraphSamples));  // past midnight
    ASSERT_TRUE(write_graph_file(path, back, kGraphColumns, dec).ok());
    EXPECT_EQ(testutil::slurp(path), first);
}

TEST(GraphTable, ReadingRules) {
    const std::string text =
        "16.12.26 0:00:00   7,02\r\n"           // midnight, one-digit hour
        "16.12.26 10:00:05\r\n"                 // ends after the time: one column of 0
        "16.12.26 10:00:10   1,5  abc  -2\r\n"  // not a number gives 0
        "16.12.26 10:00:15   1,5      \r\n"
        "32.12.26 10:00:20   9\r\n"  // no date: stops here
        "16.12.26 10:00:25   9\r\n";
    GraphTable g;
    g.ensure_rows(2);
    g.value(2, 1) = 99;  // left over from an earlier table
    Status s = graph_read_text(g, text);
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().find("Строка 5"), std::string::npos) << s.error();
    ASSERT_EQ(g.count, 4);
    EXPECT_DOUBLE_EQ(g.time(1), at("16.12.26  00:00"));
    EXPECT_DOUBLE_EQ(g.value(1, 1), 7.02);
    EXPECT_DOUBLE_EQ(g.value(2, 1), 0);
    EXPECT_DOUBLE_EQ(g.value(3, 1), 1.5);
    EXPECT_DOUBLE_EQ(g.value(3, 2), 0);
    EXPECT_DOUBLE_EQ(g.value(3, 3), -2);
    EXPECT_DOUBLE_EQ(g.value(4, 1), 1.5);
    // Numbers read as std::from_chars reads them, to the last bit.
    for (const char* t : {"0,1", "-123,456", "+7", "2,", "0,000001", "123456789012,345",
                          "1234567890123456,7", "1e3", ",5"}) {
        GraphTable h;
        ASSERT_TRUE(graph_read_text(h, std::string("16.12.26 10:00:00 ") + t + "\r\n").ok());
        std::string dot = t;
        std::replace(dot.begin(), dot.end(), ',', '.');
        double want = 0;
        const char* b = dot.c_str() + (dot[0] == '+');
        std::from_chars(b, dot.c_str() + dot.size(), want);
        EXPECT_EQ(h.value(1, 1), want) << t;
    }
    // The time axis from the first sample to 5 minutes after the last.
    EXPECT_DOUBLE_EQ(g.axis_min, g.time(1));
    EXPECT_DOUBLE_EQ(g.axis_max, g.time(4) + kFiveMinutes);
    // A missing file: empty table, no error.
    testutil::TempDir dir;
    EXPECT_TRUE(read_graph_file(dir.file("none.txt"), g).ok());
    EXPECT_EQ(g.count, 0);
}

TEST(GraphTable, WriteUsesCurrentColumnsAndDecimals) {
    DeviceModel m = three();
    GraphTable g;
    g.ensure_rows(1);
    g.count = 1;
    g.t[0] = at("16.12.26  09:30:05");
    g.value(1, 1) = -1.26;
    g.value(1, 2) = -2.5;
    g.value(1, 3) = -3.76;
    g.value(1, 4) = 123456.5;
    const auto dec = graph_decimals(m);
    EXPECT_EQ(graph_text(g, static_cast<int>(dec.size()), dec),
              "16.12.26 09:30:05   -1,3  -2,50   -3,8 123456,50\r\n");
}

// The values' texts are the correctly rounded fixed-point texts of the binary values, ties
// and negative zeros included.
TEST(GraphTable, ValueTextsMatchExactRounding) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-3000, 3000);
    std::vector<double> xs = {0.125, -0.125, 2.5, 0.5, -0.0, -0.004, 1.005, 999999.5, 1e12, -7.0};
    for (int i = 0; i < 20000; ++i) xs.push_back(static_cast<double>(static_cast<float>(u(rng))));
    GraphTable g;
    g.ensure_rows(1);
    g.count = 1;
    g.t[0] = at("16.12.26  09:30:05");
    for (int dec = 0; dec <= 4; ++dec) {
        for (double x : xs) {
            g.value(1, 1) = x;
            std::string line = graph_text(g, 1, {dec});
            std::string got = line.substr(18, line.size() - 20);
            char want[512];
            std::snprintf(want, sizeof want, "%6.*f", dec, x);
            std::string w = want;
            std::replace(w.begin(), w.end(), '.', ',');
            ASSERT_EQ(got, w) << x << " dec " << dec;
        }
    }
}

TEST(GraphTable, CsvExport) {
    DeviceModel m = three();
    m.slots[1].name = "Котёл, 1";
    GraphTable g;
    g.ensure_rows(1);
    g.count = 1;
    g.t[0] = at("16.12.26  09:30:05");
    g.value(1, 1) = 7.26;
    g.value(1, 2) = std::nan("");
    g.value(1, 3) = HUGE_VAL;
    g.value(1, 4) = -1;
    EXPECT_EQ(graph_csv(g, m),
              "Время,\"Котёл, 1 S1.1\",\"Котёл, 1 S1.2\",S3.1,S3.2\r\n"
              "2026-12-16T09:30:05,7.3,,inf,-1.00\r\n");
}

// The station's autosave is killed at random moments: the file is always one whole table,
// the previous or the new one.
TEST(GraphTable, KilledAutosaveLeavesAWholeFile) {
    testutil::TempDir dir;
    const std::string path = dir.file(kGraphFileName);
    std::vector<int> dec;
    GraphTable a = full_table(dec);
    GraphTable b = a;
    b.count = kGraphSamples - 1;
    const std::string ta = graph_text(a, kGraphColumns, dec);
    const std::string tb = graph_text(b, kGraphColumns, dec);
    ASSERT_TRUE(write_file_atomic(path, ta).ok());
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> pause_us(1000, 400000);
    for (int round = 0; round < 20; ++round) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0;; ++i) (void)write_graph_file(path, i % 2 ? a : b, kGraphColumns, dec);
        }
        ::usleep(static_cast<useconds_t>(pause_us(rng)));
        ::kill(pid, SIGKILL);
        int st = 0;
        ::waitpid(pid, &st, 0);
        const auto bytes = testutil::slurp(path);
        const std::string got(bytes.begin(), bytes.end());
        EXPECT_TRUE(got == ta || got == tb) << "round " << round << ": " << got.size() << " bytes";
    }
}
