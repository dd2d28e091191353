// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The figures of a report over a period of history records: per signal the minimum, the
// maximum, the time-weighted mean and the time spent below its lower and above its upper
// threshold. Plain functions over records; no drawing.
#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_history.h"
#include "model/device_model.h"

namespace kalvor {

// The time a record stands for: from its own minute to the next record's, but never more
// than `step` minutes (a gap in the archive, the instrument switched off, counts for nothing),
// and never past `period_end` (the minute after the period's last). The last record stands for
// `step`, cut at the period's end.
// `step` is the archive period as the records show it: see record_step.
int64_t record_minutes(const std::vector<HistoryRecord>& recs, std::size_t i, int64_t step,
                       int64_t period_end);

// The archive period the records show: the most frequent positive gap between consecutive
// records (the smaller one on a tie); 1 minute when there are fewer than two records.
int64_t record_step(const std::vector<HistoryRecord>& recs);

// One signal's figures. Values that are not finite (the instrument's "Nan", "+Inf") are left
// out of the minimum, maximum and mean and count as neither below nor above.
struct SignalStats {
    int signal = 0;  // 1..8, the record's value number
    std::string name;
    double lower = 0, upper = 0;  // the thresholds (ПОРmin, ПОРmax)
    std::size_t samples = 0;      // finite values
    double min = 0, max = 0;
    double mean = 0;               // weighted by the minutes each record stands for
    int64_t minutes = 0;           // minutes covered by finite values
    int64_t below = 0, above = 0;  // minutes below `lower`, above `upper`
};

// The figures of signals 1..nsignals over `recs` (time order), with the thresholds and names of
// `sl`; `period_end` as in record_minutes.
std::vector<SignalStats> signal_stats(const Tslot& sl, int nsignals,
                                      const std::vector<HistoryRecord>& recs, int64_t period_end);

// "3 сут 04:10", "04:10", "00:00": minutes as days, hours and minutes.
std::string duration_text(int64_t minutes);

}  // namespace kalvor
