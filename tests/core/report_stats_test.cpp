// SPDX-License-Identifier: GPL-3.0-or-later
// The figures of a report: how long each record counts, minimum, maximum, mean and the time
// outside the thresholds.
#include "report/report_stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "report/report_data.h"

namespace kalvor {
namespace {

std::vector<HistoryRecord> recs_at(std::initializer_list<std::pair<int64_t, float>> pts) {
    std::vector<HistoryRecord> r;
    int n = 1;
    for (auto [m, v] : pts) r.push_back({m, n++, {v}});
    return r;
}

TEST(ReportStats, StepIsTheMostFrequentGap) {
    struct Case {
        std::vector<int64_t> minutes;
        int64_t step;
    } cases[] = {
        {{}, 1},
        {{100}, 1},
        {{0, 10, 20, 30, 500, 510}, 10},
        {{0, 10, 15, 25, 30}, 5},  // 10 and 5 twice each: the smaller
        {{0, 0, 60, 120}, 60},     // a repeated minute is no gap
    };
    for (const auto& c : cases) {
        std::vector<HistoryRecord> r;
        for (auto m : c.minutes) r.push_back({m, 0, {}});
        EXPECT_EQ(record_step(r), c.step) << c.minutes.size();
    }
}

TEST(ReportStats, ARecordStandsForTheTimeToTheNextCappedAtTheStep) {
    // Records every 10 minutes, then a gap of 2 hours, then one more near the period's end.
    auto r = recs_at({{0, 1}, {10, 1}, {20, 1}, {140, 1}, {150, 1}, {155, 1}});
    const int64_t end = 158;
    const int64_t step = record_step(r);
    ASSERT_EQ(step, 10);
    const int64_t want[] = {10, 10, 10, 10, 5, 3};
    for (std::size_t i = 0; i < r.size(); ++i)
        EXPECT_EQ(record_minutes(r, i, step, end), want[i]) << i;
}

TEST(ReportStats, FiguresOfEachSignal) {
    Tslot sl;
    sl.signame[1] = "pH выход";
    sl.por_min[1] = 6.5f;
    sl.por_max[1] = 8.5f;
    sl.signame[2] = "t";
    sl.por_min[2] = 0;
    sl.por_max[2] = 100;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 10-minute records; the third is below, the fourth above, signal 2 has a gap in its values.
    std::vector<HistoryRecord> r = {
        {0, 1, {7.0f, 20.0f}},  {10, 2, {8.0f, nan}},      {20, 3, {6.0f, 22.0f}},
        {30, 4, {9.0f, 24.0f}}, {40, 5, {7.0f, INFINITY}},
    };
    auto s = signal_stats(sl, 2, r, 45);  // the last record counts 5 minutes
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].name, "pH выход");
    EXPECT_EQ(s[0].samples, 5u);
    EXPECT_DOUBLE_EQ(s[0].min, 6.0);
    EXPECT_DOUBLE_EQ(s[0].max, 9.0);
    EXPECT_EQ(s[0].minutes, 45);
    EXPECT_DOUBLE_EQ(s[0].mean, (7 * 10 + 8 * 10 + 6 * 10 + 9 * 10 + 7 * 5) / 45.0);
    EXPECT_EQ(s[0].below, 10);
    EXPECT_EQ(s[0].above, 10);
    EXPECT_DOUBLE_EQ(s[0].lower, 6.5);
    EXPECT_DOUBLE_EQ(s[0].upper, 8.5);

    EXPECT_EQ(s[1].samples, 3u);
    EXPECT_DOUBLE_EQ(s[1].min, 20.0);
    EXPECT_DOUBLE_EQ(s[1].max, 24.0);
    EXPECT_EQ(s[1].minutes, 30);
    EXPECT_DOUBLE_EQ(s[1].mean, 22.0);
    EXPECT_EQ(s[1].below + s[1].above, 0);
}

TEST(ReportStats, NoRecordsAndRecordsThatStandForNoTime) {
    Tslot sl;
    auto empty = signal_stats(sl, 1, {}, 100);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].samples, 0u);
    // Both records at the period's end: they count no minutes, the mean is the plain one.
    auto s = signal_stats(sl, 1, recs_at({{100, 2}, {100, 4}}), 100);
    EXPECT_EQ(s[0].samples, 2u);
    EXPECT_EQ(s[0].minutes, 0);
    EXPECT_DOUBLE_EQ(s[0].mean, 3.0);
    EXPECT_EQ(signal_stats(sl, 12, {}, 0).size(), 8u);
}

TEST(ReportStats, DurationTexts) {
    struct Case {
        int64_t m;
        const char* text;
    } cases[] = {{0, "00:00"},
                 {59, "00:59"},
                 {61, "01:01"},
                 {1440, "1 сут 00:00"},
                 {3 * 1440 + 250, "3 сут 04:10"},
                 {-5, "00:00"}};
    for (const auto& c : cases) EXPECT_EQ(duration_text(c.m), c.text);
}

// The report's words: units told by a sensor's symbol, names without their padding, every
// number whole to the decimals asked (A2·10⁴ has eight).
TEST(ReportTexts, UnitsNamesAndNumbers) {
    struct Unit {
        const char *symbol, *unit;
    } units[] = {{"pH", "pH"},    {"pH2  ", "pH"}, {"T°C", "°C"}, {"T2°C", "°C"},
                 {"Eh,мВ", "мВ"}, {" O2 ", "O2"},  {"", ""}};
    for (const Unit& u : units) EXPECT_EQ(signal_unit(u.symbol), u.unit) << u.symbol;
    EXPECT_EQ(trimmed("  Ввод воды   "), "Ввод воды");
    EXPECT_EQ(trimmed("   "), "");
    struct Number {
        double v;
        int decimals;
        const char* text;
    } numbers[] = {{0.0037, kA2x1e4Decimals, "0.00370000"},
                   {-0.00037403, kA2x1e4Decimals, "-0.00037403"},
                   {-0.00037403, 5, "-0.00037"},
                   {-0.000001, 2, "0.00"},
                   {7.81, 2, "7.81"}};
    for (const Number& n : numbers)
        EXPECT_EQ(report_number(n.v, n.decimals), n.text) << n.v << " " << n.decimals;
}

}  // namespace
}  // namespace kalvor
