// SPDX-License-Identifier: GPL-3.0-or-later
// Thinning a series to the least and greatest value of each pixel column.
#include "archive/chart_decimate.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kalvor;

// Each case splits lo..hi into equal columns; in the second, columns 0..4 and 4..8 give 9 at key 1
// before 1 at key 2, and three equal values 2 leave only {5, 2}.
TEST(ChartDecimate, KeepsTheExtremesOfEachColumnInTimeOrder) {
    const double nan = std::nan("");
    struct Case {
        const char* what;
        std::vector<ChartPoint> in;
        double lo, hi;
        int columns;
        std::vector<ChartPoint> out;
    };
    const Case cases[] = {
        {"few points pass as they are, within the range",
         {{0, 1}, {1, 2}, {2, 3}, {9, 4}},
         0,
         2,
         2,
         {{0, 1}, {1, 2}, {2, 3}}},
        {"a column's maximum before its minimum stays before it",
         {{0, 5}, {1, 9}, {2, 1}, {3, 4}, {5, 2}, {6, 2}, {7, 2}},
         0,
         8,
         2,
         {{1, 9}, {2, 1}, {5, 2}}},
        {"a column without samples draws nothing; not-a-number is left out",
         {{0, 1}, {0.5, nan}, {1, 3}, {1.5, 2}, {7, 6}, {7.5, nan}},
         0,
         8,
         2,
         {{0, 1}, {1, 3}, {7, 6}}},
        {"the last column takes the upper bound",
         {{0, 1}, {1, 1}, {2, 1}, {3, 0}, {4, 8}},
         0,
         4,
         1,
         {{3, 0}, {4, 8}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decimate_min_max(c.in, c.lo, c.hi, c.columns), c.out) << c.what;
}

TEST(ChartDecimate, AYearOfRecordsBecomesTwoPointsAPixel) {
    // 52 560 ten-minute records, a wave with one spike, over 800 columns.
    std::vector<ChartPoint> in;
    // 144 ten-minute records make a day, so keys run in days from 0 to 365.
    for (int i = 0; i < 52560; ++i) in.push_back({i / 144.0, std::sin(i / 500.0)});
    // The spike at record 30000, about day 208, is the greatest value of its column.
    in[30000].value = 50;
    const auto out = decimate_min_max(in, 0, 365, 800);
    // 800 columns of about 66 records each give at most a least and a greatest point apiece.
    EXPECT_LE(out.size(), 1600u);
    EXPECT_GE(out.size(), 1500u);
    EXPECT_TRUE(
        std::is_sorted(out.begin(), out.end(),
                       [](const ChartPoint& a, const ChartPoint& b) { return a.key < b.key; }));
    // The spike must survive unchanged, key and value both.
    EXPECT_NE(std::find(out.begin(), out.end(), in[30000]), out.end());
}
