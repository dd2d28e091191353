// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the charts need that is not drawing: the time-label format chosen by the "Дата" and
// "Время" switches, chart keys from archive times, fixed-step tick positions and the printed
// title. Shared by the archive chart and the current graph.
#include <functional>
#include <string>
#include <vector>

namespace kalvor {

// dform: the time-axis label format, in the date-time pattern the chart's ticker takes
// ("dd" day, "MM" month, "hh" hour, "mm" minute): "dd.MM" with the date, then " hh:mm" with
// the time, then ":ss" with the seconds (the current graph's third box); empty when none is
// ticked (the ticker's own default applies).
std::string dform(bool date, bool time, bool seconds = false);

// A chart key (seconds, the wall time read as UTC) from days since 1899-12-30, and back.
double chart_key(double days);
double chart_days(double key);

// Ticks at the multiples of `step` from `lo` to `hi`. Empty when the step is not positive or
// would give more than `max_ticks` ticks: the caller then lets the axis choose its own.
std::vector<double> fixed_step_ticks(double lo, double hi, double step, int max_ticks = 500);

// The time axis's label step, in seconds: the shortest of the usual clock steps (1 s .. 1 day,
// then whole days) at which the labels of a `span_seconds` wide axis drawn `axis_px` wide keep
// apart, each label `label_px` wide with a gap of half a label at least between neighbours.
// 60 s at least when `at_least_minute` (labels without seconds). An axis with no width or span
// gets the least step.
double time_tick_step(double span_seconds, double axis_px, double label_px,
                      bool at_least_minute = true);

// The printed chart's title: the left and right selectors' texts with blanks inserted after the
// left text, one at a time, until the title measures more than `min_width` (at least one blank is
// inserted). `measure` gives a text's width on the chart's surface; the loop also stops after
// `max_blanks`, so a measure that never grows cannot hang the print.
std::string print_title(const std::string& left, const std::string& right,
                        const std::function<int(const std::string&)>& measure, int min_width = 295,
                        int max_blanks = 400);

// Print margins of the archive chart, per cent of the page: left, top, right, bottom.
struct PrintMargins {
    double left = 5, top = 5, right = 1, bottom = 1;
};

}  // namespace kalvor
