// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The current graph's table: every shown sensor of every polled instrument sampled at a set
// interval, up to 10000 samples of 120 columns, with the chart's time-axis range, and its text
// file "Текущий график.txt" (Windows-1251, CR LF, one line per sample, decimal comma).
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/device_model.h"
#include "model/inst_clock.h"
#include "model/result.h"

namespace kalvor {

constexpr const char* kGraphFileName = "Текущий график.txt";
constexpr int kGraphSamples = 10000;
constexpr int kGraphColumns = 120;
constexpr double kFiveMinutes = 5.0 / 1440;

// One column of the table or one selector item: an instrument and one of its sensors.
struct GraphColumn {
    int slot = 0;
    int sensor = 0;  // 1..V
    bool operator==(const GraphColumn&) const = default;
};

// The table's columns: instruments 1..kvo whose "Опрос" cell is not "0", sensors 1..V of each
// (V = `nvis` of the type); at most 120.
std::vector<GraphColumn> graph_columns(const DeviceModel& m);
// The selectors' items: instruments whose poll flag is 1, sensors 1..V of each.
std::vector<GraphColumn> selector_columns(const DeviceModel& m);
// The selectors' texts: "INSTRUMENT: SIGNAL" for each of selector_columns (the instrument's
// name, or its number when it has none).
std::vector<std::string> selector_items(const DeviceModel& m);

// The sampling settings of the window's bottom panel.
struct GraphSettings {
    int interval = 5;    // seconds, 1..120
    int records = 1000;  // record limit, 100..10000
    int autosave = 10;   // minutes, 1..120
};

struct GraphTable {
    int count = 0;
    std::vector<double> t;  // t[n - 1]: time of sample n, days since 1899-12-30
    std::vector<double> v;  // v[(n - 1) * kGraphColumns + j - 1]: column j of sample n
    // fresh[n - 1]: bit k set when instrument k had a fresh reading at sample n. Samples read
    // from the file count as fresh; the file itself keeps only the values.
    std::vector<uint16_t> fresh;
    double next_sample = 0;
    double next_autosave = 0;
    double axis_min = 0, axis_max = 0;  // the time axis, days

    // Room for samples 1..n (at most 10000); grows geometrically, so the station starts without
    // the full table's 10 MB and a table that stays small stays small.
    void ensure_rows(int n) {
        if (n <= static_cast<int>(t.size())) return;
        const int rows = std::min(kGraphSamples, std::max(n, 2 * static_cast<int>(t.size())));
        t.resize(static_cast<std::size_t>(rows));
        fresh.resize(static_cast<std::size_t>(rows), kAllFresh);
        v.resize(static_cast<std::size_t>(rows) * kGraphColumns);
    }
    double time(int n) const { return t[static_cast<std::size_t>(n - 1)]; }
    // Instrument `slot` (1..15) had a fresh reading when sample n was taken.
    bool is_fresh(int n, int slot) const {
        return (fresh[static_cast<std::size_t>(n - 1)] >> slot) & 1u;
    }
    static constexpr uint16_t kAllFresh = 0xFFFF;
    double value(int n, int j) const { return v[index(n, j)]; }
    double& value(int n, int j) { return v[index(n, j)]; }
    double* row(int n) { return &v[index(n, 1)]; }
    const double* row(int n) const { return &v[index(n, 1)]; }

  private:
    static std::size_t index(int n, int j) {
        return static_cast<std::size_t>(n - 1) * kGraphColumns + static_cast<std::size_t>(j - 1);
    }
};

// "dd.mm.yy  hh:mm:ss" of the clock's time.
std::string stim(const CivilTime& c);
// The date-time of stim's text: days since 1899-12-30 in whole seconds.
double stim_days(const CivilTime& c);
// The calendar date and time of days since 1899-12-30, to the second.
CivilTime civil_of_days(double days);

// What the graph count ("К-во графиков": 1, 2, 4 or 6) shows: the right axis, the selectors
// with their colour labels and series (index 0..5), and the rows of selectors above the chart.
struct GraphCountLayout {
    bool right_axis = true;
    bool shown[6] = {};
    int selector_rows = 1;
};
GraphCountLayout graph_count_layout(int count);
// The counts of the selector's items "1", "2", "4", "6".
int graph_count_of_index(int index);

// The time axis from `now`: now .. now + 5 minutes.
void graph_axis_from(GraphTable& g, double now);
// Clear: no samples, the time axis from now. The file is not touched.
void graph_clear(GraphTable& g, double now);

// What one sampling step did.
struct GraphStep {
    bool autosave = false;  // the file is to be written now (the table as it was before sampling)
    bool sampled = false;   // a sample was added: the series are to be redrawn
};
// The sampling step, run every 100 ms. Nothing while disconnected; the autosave comes due at
// its time; a sample is added once the interval has passed and the poll cycle flag is set. At
// the record limit the oldest sample is dropped (a lowered limit keeps the count).
// `fresh` marks the instruments whose readings are fresh (bit k for instrument k): a sample
// of the others is kept, and drawn as a gap.
GraphStep graph_step(GraphTable& g, const DeviceModel& m, const GraphSettings& s, double now,
                     bool connected, bool poll_cycle, uint16_t fresh = GraphTable::kAllFresh);

// The file's text of the table: for each sample the date, the time, and the first `columns`
// columns with dec[j - 1] decimals each (the instruments' current settings).
std::string graph_text(const GraphTable& g, int columns, const std::vector<int>& dec);
// The decimals of each column of the current column order.
std::vector<int> graph_decimals(const DeviceModel& m);

// Reads a current-graph file's text into the table (the count starts at 0). Values missing or
// not numbers read as 0; values beyond 120 columns and lines beyond 10000 are left out. A line
// whose date or time is no date-time stops the reading: the samples before it stay, and the
// error names the line. Sets the time axis from the first to the last sample + 5 minutes.
Status graph_read_text(GraphTable& g, std::string_view text);

// wrtekgr: writes the table to `path` atomically; a failed write leaves the previous file.
Status write_graph_file(const std::string& path, const GraphTable& g, int columns,
                        const std::vector<int>& dec);
// rdtekgr: reads `path` into the table; a missing file leaves the table empty, no error.
Status read_graph_file(const std::string& path, GraphTable& g);

// The table as UTF-8 CSV: a header of instrument and signal names, ISO 8601 local times,
// decimal points.
std::string graph_csv(const GraphTable& g, const DeviceModel& m);
Status export_graph_csv(const std::string& path, const GraphTable& g, const DeviceModel& m);

}  // namespace kalvor
