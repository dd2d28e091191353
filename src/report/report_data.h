// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a report of one instrument over a period holds, gathered from the object and the
// history: who and when, the records, per signal its figures and chart scale, the calibrations
// made in the period and the instrument's settings as the station holds them. The drawing of
// it is elsewhere; everything here is text and numbers.
#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_history.h"
#include "model/device_model.h"
#include "model/result.h"
#include "model/text_grid.h"
#include "report/report_stats.h"

namespace kalvor {

// A signal's chart: its axis range and label step from the thresholds table (GRmin, GRmax,
// Ц.дел.), its decimals.
struct ReportScale {
    double lo = 0, hi = 0, step = 0;
    int decimals = 2;
    std::string unit;  // "pH", "°C", "мВ" or the sensor's symbol; empty when it has none
};

// A table of the instrument's settings: a heading and the grid the station's window shows
// (row 0 holds the column headings).
struct ReportTable {
    std::string title;
    TextGrid grid;
};

struct ReportData {
    std::string object;      // the object's name
    std::string instrument;  // the slot's name
    std::string type;        // its type's name
    int address = 0;
    std::string data_dir;
    int64_t from = 0, to = 0;  // the period, minutes since 2000-01-01, `to` exclusive
    std::vector<HistoryRecord> records;
    std::vector<SignalStats> stats;
    std::vector<ReportScale> scales;  // one per signal, as `stats`
    std::vector<CalibrationEntry> calibrations;
    std::vector<ReportTable> settings;
};

// Gathers the report of instrument `slot` over [from, to) from `h`. Fails when the history
// cannot be read or the period is empty.
Result<ReportData> make_report(const DeviceModel& m, int slot, ArchiveHistory& h, int64_t from,
                               int64_t to);

// The unit a sensor's values are in, told by its symbol ("pH2" → "pH", "T2°C" → "°C"); the
// symbol itself when it names none of the known units.
std::string signal_unit(const std::string& symbol);
// A name without the blanks that fixed-width fields pad it with.
std::string trimmed(const std::string& s);

// "01.03.2026 – 31.03.2026": the period's first and last day.
std::string period_text(int64_t from, int64_t to);
// "05.03.2026 14:30".
std::string minute_text(int64_t minute);
// A calibration's coefficients as the sensors table shows them: A0 and 1/A1 with 4 decimals,
// A2·10⁴ with 8.
constexpr int kA0Decimals = 4, kInvA1Decimals = 4, kA2x1e4Decimals = 8;
// A number with `decimals` decimals and "." as the point; "—" for a value that is not finite.
std::string report_number(double v, int decimals);

}  // namespace kalvor
