// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the station asks of its history for the operator: the records of a period for the
// chart, and the report of a period, with the station's own clock for "now" and the texts the
// operator reads when there is nothing to show.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_history.h"
#include "model/device_model.h"
#include "model/inst_clock.h"
#include "model/result.h"
#include "report/report_data.h"

namespace kalvor::station {

class HistoryQuery {
  public:
    HistoryQuery(const DeviceModel& m, const Clock& clock) : m_(m), clock_(clock) {}
    // The history asked (null: the station keeps none). Not owned.
    void set_history(ArchiveHistory* h) { h_ = h; }
    bool kept() const { return h_ != nullptr; }

    // The station's clock (the PC clock, or the one a test runs).
    CivilTime now() const { return clock_.now(); }
    int64_t now_minute() const { return civil_minute(clock_.now()); }

    // The records of instrument `slot` in minutes [from, to]. Without a history: "История
    // станции не ведётся (kalvor.ini, [history])."
    Result<std::vector<HistoryRecord>> records(int slot, int64_t from, int64_t to) const;
    // The report of `slot` over [from, to) as the report's pages want it; the errors are the
    // make_report's own (kalvorctl) ...
    Result<ReportData> gather(int slot, int64_t from, int64_t to) const;
    // ... and as the station tells them: no history, not gathered, no records in the period.
    Result<ReportData> report(int slot, int64_t from, int64_t to) const;
    // The minute of the record a new-only read of `slot` starts from (the history's newest, or
    // the one before its first gap); none when it holds none or keeps no history (a failed read
    // counts as none: the count it feeds is only told).
    std::optional<int64_t> resume_minute(int slot) const;
    // The records as the archive files' lines (for the archive export's CSV).
    std::vector<std::string> lines(int slot, const std::vector<HistoryRecord>& recs) const;

  private:
    const DeviceModel& m_;
    const Clock& clock_;
    ArchiveHistory* h_ = nullptr;
};

}  // namespace kalvor::station
