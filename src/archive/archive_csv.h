// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The archive as CSV for spreadsheets and historians: UTF-8, a header row with the sensors'
// signal names and designations, one row per archive line with an ISO 8601 local time and the
// values with a decimal point. The station's own archive files keep their format.
#include <string>
#include <vector>

#include "model/device_model.h"
#include "model/result.h"

namespace kalvor {

// "2026-12-16T14:30:00" of days since 1899-12-30 (the wall time, to the second).
std::string iso_time(double days);

// The CSV text of archive lines of instrument `slot` (the record list or a file's lines).
// A line that is not an archive line of that instrument fails with its number.
Result<std::string> archive_csv(const std::vector<std::string>& lines, const DeviceModel& m,
                                int slot);

// Writes the CSV of `lines` to `path` atomically.
Status export_csv(const std::vector<std::string>& lines, const DeviceModel& m, int slot,
                  const std::string& path);

}  // namespace kalvor
