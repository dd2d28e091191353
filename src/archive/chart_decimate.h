// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Thinning a long series for drawing: at most two points per pixel column (the least and the
// greatest value of the samples that fall in it, in time order), so that a year of records
// draws as fast as a day and every peak still shows.
#include <cstddef>
#include <vector>

namespace kalvor {

struct ChartPoint {
    double key = 0, value = 0;
    bool operator==(const ChartPoint&) const = default;
};

// The points of `in` (sorted by key) between `lo` and `hi` spread over `columns` pixel columns,
// reduced to the minimum and the maximum of each column; a column of one sample keeps it once.
// Values that are not numbers are left out. With columns < 1, or when the points fit two a
// column already, they are returned as they are (within the range).
std::vector<ChartPoint> decimate_min_max(const std::vector<ChartPoint>& in, double lo, double hi,
                                         int columns);

}  // namespace kalvor
