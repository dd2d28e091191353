// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sensor settings table of a generic instrument: one row per sensor, ten columns of its
// settings in the slot, shown with their decimals and parsed back with the number rules.
#include <optional>

#include "model/device_model.h"
#include "model/text_grid.h"

namespace kalvor {

constexpr int kSensorTableCols = 11;
// Column headers 0..10 (column 0 holds the row numbers).
extern const char* const kSensorTableHeaders[kSensorTableCols];

// Rows the grid shows: the header and one per sensor of the slot's type (numtip); only the
// header for an unknown type.
int sensor_table_rows(const DeviceModel& m, int slot);

// zapvtab's texts: header row, and rows 1..8 for sensors 1..8 whether shown or not.
TextGrid fill_sensor_table(const Tslot& sl);

// Stores rows 1..rows-1 into the slot, cell by cell in reading order, each at once. Stops at
// the first cell of columns 3..10 that is not valid for its column and says which; the cells
// before it stay stored, the offending field keeps its old value.
std::optional<CellError> store_sensor_table(const TextGrid& g, int rows, Tslot& sl);

}  // namespace kalvor
