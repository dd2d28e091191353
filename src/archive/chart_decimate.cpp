// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/chart_decimate.h"

#include <algorithm>
#include <cmath>

namespace kalvor {

std::vector<ChartPoint> decimate_min_max(const std::vector<ChartPoint>& in, double lo, double hi,
                                         int columns) {
    // The lower_bound call finds the first point with key >= lo, and the upper_bound call searches
    // from there for the first point with key > hi, so both lo and hi are kept.
    auto first = std::lower_bound(in.begin(), in.end(), lo,
                                  [](const ChartPoint& p, double k) { return p.key < k; });
    auto last = std::upper_bound(first, in.end(), hi,
                                 [](double k, const ChartPoint& p) { return k < p.key; });
    std::vector<ChartPoint> out;
    const auto n = static_cast<std::size_t>(last - first);
    // When thinning cannot shrink the range, only the points whose value is NaN are dropped.
    if (columns < 1 || hi <= lo || n <= 2 * static_cast<std::size_t>(columns)) {
        for (auto it = first; it != last; ++it)
            if (!std::isnan(it->value)) out.push_back(*it);
        return out;
    }
    out.reserve(2 * static_cast<std::size_t>(columns));
    const double per_column = (hi - lo) / columns;
    auto it = first;
    while (it != last) {
        // The column comes from the key's offset over the column width and is clamped so a key at
        // hi lands in the last column. Example: lo 0, hi 10, 5 columns gives a width of 2, so key
        // 7 falls in column 3 with end 8.
        const int col = std::min(columns - 1, static_cast<int>((it->key - lo) / per_column));
        const double end = col == columns - 1 ? hi : lo + (col + 1) * per_column;
        const ChartPoint* mn = nullptr;
        const ChartPoint* mx = nullptr;
        // The last column takes every remaining point up to last, whatever its key.
        for (; it != last && (it->key < end || col == columns - 1); ++it) {
            if (std::isnan(it->value)) continue;
            if (!mn || it->value < mn->value) mn = &*it;
            if (!mx || it->value > mx->value) mx = &*it;
        }
        // A column whose values were all NaN adds nothing.
        if (!mn) continue;
        if (mn == mx) {
            out.push_back(*mn);
        } else if (mn->key <= mx->key) {
            out.push_back(*mn);
            out.push_back(*mx);
        } else {
            out.push_back(*mx);
            out.push_back(*mn);
        }
    }
    return out;
}

}  // namespace kalvor
