// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The visualisation thresholds of one instrument: per visualised signal its name, the colour
// thresholds of its panel field and the scale of its current-graph axis.
#include <optional>

#include "model/device_model.h"
#include "model/text_grid.h"

namespace kalvor {

constexpr int kThresholdTableCols = 7;
// Column headers 0..6 (column 0 holds the row numbers).
extern const char* const kThresholdTableHeaders[kThresholdTableCols];

// Rows the grid shows: the header and one per visualised signal of type findtip(slot).
int threshold_table_rows(const DeviceModel& m, int slot);

// The grid: header row and rows 1..rows-1; numbers right-aligned in 10 with 4 decimals.
TextGrid fill_threshold_table(const Tslot& sl, int rows);

// Stores rows 1..rows-1 into the slot in reading order, each cell at once; stops at the first
// cell that is not a number and says which (earlier cells stay stored, the offending field
// keeps its old value). Names are cut to 30 characters.
std::optional<CellError> store_threshold_table(const TextGrid& g, int rows, Tslot& sl);

}  // namespace kalvor
