// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/chart_format.h"

#include <cmath>

namespace kalvor {

namespace {
// Subtracting this turns archive day counts into days since the Unix epoch.
constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 counted from 1899-12-30
}

std::string dform(bool date, bool time, bool seconds) {
    std::string f;
    if (date) f += "dd.MM";
    if (time) f += " hh:mm";
    if (seconds) f += ":ss";
    return f;
}

double chart_key(double days) {
    // Seconds are rounded to milliseconds, so small errors in the day fraction do not stray into
    // the key. Example: 25570.5 days gives 129600 s.
    return std::round((days - kUnixEpochDays) * 86400.0 * 1000.0) / 1000.0;
}

double chart_days(double key) {
    return key / 86400.0 + kUnixEpochDays;
}

std::vector<double> fixed_step_ticks(double lo, double hi, double step, int max_ticks) {
    std::vector<double> out;
    // The negated comparisons also reject NaN steps and bounds.
    if (!(step > 0) || !std::isfinite(lo) || !std::isfinite(hi) || hi < lo) return out;
    const double first = std::ceil(lo / step - 1e-9);
    const double last = std::floor(hi / step + 1e-9);
    // The count is checked before the loop, so a tiny step cannot build a huge vector.
    if (last - first + 1 > max_ticks) return out;
    for (double i = first; i <= last; i += 1) out.push_back(i * step);
    return out;
}

std::string print_title(const std::string& left, const std::string& right,
                        const std::function<int(const std::string&)>& measure, int min_width,
                        int max_blanks) {
    // Three blanks come first, and each pass adds one more before measuring.
    std::string blanks = "   ";
    std::string title = left + blanks + right;
    for (int n = 0; n < max_blanks; ++n) {
        blanks += ' ';
        title = left + blanks + right;
        if (measure(title) > min_width) break;
    }
    return title;
}

double time_tick_step(double span_seconds, double axis_px, double label_px, bool at_least_minute) {
    static constexpr double kSteps[] = {1,   2,   5,    10,   15,   30,    60,    120,   300,
                                        600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400};
    const double least = at_least_minute ? 60 : 1;
    // Negated tests also send NaN span or width to the least step.
    if (!(span_seconds > 0) || !(axis_px > 0)) return least;
    // Room per label: the label and half a label of space.
    const double room = label_px * 1.5;
    // The labels fit when their count (span/step) times the room per label stays within the axis.
    // Example: a 3600 s span, a 600 px axis and 40 px labels give 60 px of room per label. A 300 s
    // step needs 720 px, and 600 s needs 360 px, so 600 s is chosen.
    auto fits = [&](double step) { return span_seconds / step * room <= axis_px; };
    for (double step : kSteps)
        if (step >= least && fits(step)) return step;
    double days = 2;
    while (!fits(days * 86400) && days < 1e6) days *= 2;
    return days * 86400;
}

}  // namespace kalvor
