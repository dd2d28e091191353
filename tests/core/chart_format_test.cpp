// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/chart_format.h"

#include <gtest/gtest.h>

#include "archive/archive_store.h"

using namespace kalvor;

TEST(ChartFormat, DformGivesTheSwitchesFormats) {
    struct Case {
        bool date, time;
        const char* want;
    } cases[] = {{true, false, "dd.MM"},
                 {true, true, "dd.MM hh:mm"},
                 {false, true, " hh:mm"},
                 {false, false, ""}};
    for (const Case& c : cases) EXPECT_EQ(dform(c.date, c.time), c.want) << c.date << c.time;
}

TEST(ChartFormat, KeysAreWallTimeSeconds) {
    double d;
    ASSERT_TRUE(parse_stamp("01.01.80  00:00", d));  // two-digit years from 80 are 19xx
    EXPECT_DOUBLE_EQ(chart_key(d), 315532800.0);
    ASSERT_TRUE(parse_stamp("16.12.26  14:30", d));
    EXPECT_DOUBLE_EQ(chart_key(d), 1797431400.0);  // 2026-12-16T14:30:00Z
    EXPECT_NEAR(chart_days(chart_key(d)), d, 1e-9);
}

TEST(ChartFormat, FixedStepTicks) {
    EXPECT_EQ(fixed_step_ticks(-1, 14, 2), (std::vector<double>{0, 2, 4, 6, 8, 10, 12, 14}));
    EXPECT_EQ(fixed_step_ticks(0.05, 0.3, 0.1),
              (std::vector<double>{0.1, 0.2, 0.30000000000000004}));
    EXPECT_EQ(fixed_step_ticks(3600, 3 * 3600, 3600), (std::vector<double>{3600, 7200, 10800}));
    // No step, a step that would flood the axis, or an empty range: the axis chooses.
    EXPECT_TRUE(fixed_step_ticks(0, 10, 0).empty());
    EXPECT_TRUE(fixed_step_ticks(0, 10, -1).empty());
    EXPECT_TRUE(fixed_step_ticks(0, 1e6, 0.001).empty());
    EXPECT_TRUE(fixed_step_ticks(5, 1, 1).empty());
}

TEST(ChartFormat, TimeTickStepKeepsLabelsApart) {
    struct Case {
        double span, axis, label;
        bool minute;
        double step;
    };
    const Case cases[] = {
        {300, 600, 40, true, 60},             // five minutes: a label a minute
        {900, 600, 40, true, 120},            // a quarter of an hour no longer fits a minute step
        {3600, 600, 40, true, 600},           // an hour: ten minutes
        {60, 600, 56, false, 10},             // labels with seconds over a minute
        {60, 600, 56, true, 60},              // without seconds never below a minute
        {7 * 86400.0, 600, 40, true, 86400},  // a week: a label a day
        {60 * 86400.0, 600, 60, true, 16 * 86400},  // beyond the clock steps: whole days
        {3600, 0, 40, true, 60},                    // not laid out yet
        {0, 600, 40, false, 1},                     // no span
    };
    for (const Case& c : cases) {
        const double step = time_tick_step(c.span, c.axis, c.label, c.minute);
        EXPECT_EQ(step, c.step) << c.span << " s over " << c.axis << " px";
        // Whatever the step, the labels it gives fit the axis.
        if (c.axis > 0 && c.span > 0) {
            EXPECT_LE(c.span / step * c.label, c.axis);
        }
    }
}

TEST(ChartFormat, PrintTitleInsertsBlanksUntilWideEnough) {
    // Each character 7 pixels wide: "pH" + blanks + "t" must exceed 295 pixels, that is 43
    // characters, so 40 blanks.
    auto seven = [](const std::string& s) { return static_cast<int>(s.size()) * 7; };
    const std::string t = print_title("pH", "t", seven);
    EXPECT_EQ(t, "pH" + std::string(40, ' ') + "t");
    // Already wide: still one blank more than the three.
    const std::string wide(300, 'x');
    EXPECT_EQ(print_title(wide, "y", seven), wide + "    y");
    // A surface that measures nothing cannot hang the print.
    EXPECT_EQ(print_title(
                  "a", "b", [](const std::string&) { return 0; }, 295, 10),
              "a" + std::string(13, ' ') + "b");
}
