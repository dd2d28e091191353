// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/report_stats.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace kalvor {

int64_t record_step(const std::vector<HistoryRecord>& recs) {
    // Each positive gap counted; equal or falling minutes add nothing. Minutes 0, 10, 20, 25, 35
    // give gaps 10 three times and 5 once, so the step is 10.
    std::map<int64_t, std::size_t> gaps;
    for (std::size_t i = 1; i < recs.size(); ++i) {
        const int64_t g = recs[i].minute - recs[i - 1].minute;
        if (g > 0) ++gaps[g];
    }
    // With no positive gap (fewer than two records, or all at one minute) the step stays 1.
    int64_t best = 1;
    std::size_t count = 0;
    for (auto [gap, n] : gaps)  // ascending: a tie keeps the smaller gap
        if (n > count) best = gap, count = n;
    return best;
}

int64_t record_minutes(const std::vector<HistoryRecord>& recs, std::size_t i, int64_t step,
                       int64_t period_end) {
    const int64_t start = recs[i].minute;
    int64_t len = step;
    // Step 10, record at 100: the next at 130 leaves 10 minutes, the next at 105 only 5; a period
    // end at 103 cuts it to 3.
    if (i + 1 < recs.size()) len = std::min(len, recs[i + 1].minute - start);
    len = std::min(len, period_end - start);
    // A record at or after the period's end stands for no time rather than a negative one.
    return std::max<int64_t>(len, 0);
}

std::vector<SignalStats> signal_stats(const Tslot& sl, int nsignals,
                                      const std::vector<HistoryRecord>& recs, int64_t period_end) {
    // Signal k's figures go to out[k - 1], and record value k - 1 is read for it.
    nsignals = std::clamp(nsignals, 0, kSensors);
    std::vector<SignalStats> out(static_cast<std::size_t>(nsignals));
    std::vector<double> weighted(out.size(), 0.0), plain(out.size(), 0.0);
    for (int k = 1; k <= nsignals; ++k) {
        SignalStats& s = out[static_cast<std::size_t>(k - 1)];
        s.signal = k;
        s.name = sl.signame[k].str();
        s.lower = sl.por_min[k];
        s.upper = sl.por_max[k];
    }
    const int64_t step = record_step(recs);
    for (std::size_t i = 0; i < recs.size(); ++i) {
        const int64_t len = record_minutes(recs, i, step, period_end);
        const auto& vals = recs[i].values;
        // A record with fewer values than signals leaves the later signals out of this record.
        for (std::size_t k = 0; k < out.size() && k < vals.size(); ++k) {
            const double v = vals[k];
            if (!std::isfinite(v)) continue;
            SignalStats& s = out[k];
            if (s.samples == 0 || v < s.min) s.min = v;
            if (s.samples == 0 || v > s.max) s.max = v;
            ++s.samples;
            s.minutes += len;
            weighted[k] += v * static_cast<double>(len);
            plain[k] += v;
            // Strict comparisons: a value equal to a threshold counts as neither below nor above.
            if (v < s.lower) s.below += len;
            if (v > s.upper) s.above += len;
        }
    }
    for (std::size_t k = 0; k < out.size(); ++k) {
        SignalStats& s = out[k];
        // Records that stand for no time (all at the period's end) still have a plain mean.
        if (s.minutes > 0)
            s.mean = weighted[k] / static_cast<double>(s.minutes);
        else if (s.samples > 0)
            s.mean = plain[k] / static_cast<double>(s.samples);
    }
    return out;
}

std::string duration_text(int64_t minutes) {
    if (minutes < 0) minutes = 0;
    // 4570 minutes: 4570 / 1440 = 3 days, 250 left = 4 h 10 min, giving "3 сут 04:10"; a negative
    // count gives "00:00".
    const int64_t days = minutes / 1440, h = minutes % 1440 / 60, m = minutes % 60;
    char hm[8];
    // Hours are below 24 and minutes below 60, so each fits two digits.
    hm[0] = static_cast<char>('0' + h / 10);
    hm[1] = static_cast<char>('0' + h % 10);
    hm[2] = ':';
    hm[3] = static_cast<char>('0' + m / 10);
    hm[4] = static_cast<char>('0' + m % 10);
    hm[5] = 0;
    return days > 0 ? std::to_string(days) + " сут " + hm : std::string(hm);
}

}  // namespace kalvor
