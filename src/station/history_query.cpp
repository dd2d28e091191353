// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/history_query.h"

#include "history/station_history.h"

namespace kalvor::station {

// The slot is checked against 1..kSlots before m_.slots[slot] is read, so an out-of-range
// instrument number gives an error text and never an index outside the table.
Result<std::vector<HistoryRecord>> HistoryQuery::records(int slot, int64_t from, int64_t to) const {
    if (!h_) return Error{"История станции не ведётся (kalvor.ini, [history])."};
    if (slot < 1 || slot > kSlots) return Error{"Нет прибора " + std::to_string(slot) + "."};
    return h_->records({slot, m_.slots[slot].data_dir.str()}, from, to);
}

Result<ReportData> HistoryQuery::gather(int slot, int64_t from, int64_t to) const {
    if (!h_)
        return Error{"Истории нет: отчёт строится по истории станции (kalvor.ini, [history])."};
    return make_report(m_, slot, *h_, from, to);
}

Result<ReportData> HistoryQuery::report(int slot, int64_t from, int64_t to) const {
    // Without a history, gather's own error is handed back as it is, not prefixed with the "not
    // gathered" wording used below.
    if (!h_) return gather(slot, from, to);
    auto data = gather(slot, from, to);
    if (!data) return Error{"Отчёт не составлен: " + data.error()};
    // A report gathered with zero records becomes an error naming the instrument and period, so an
    // empty report is never shown.
    if (data->records.empty())
        return Error{"В истории нет записей прибора " + data->instrument + " за " +
                     period_text(data->from, data->to) + "."};
    return data;
}

std::optional<int64_t> HistoryQuery::resume_minute(int slot) const {
    if (!h_ || slot < 1 || slot > kSlots) return std::nullopt;
    auto last = h_->resume_point({slot, m_.slots[slot].data_dir.str()});
    // A failed read and a history holding no record of the slot both give none; the read error is
    // not passed on.
    if (!last || !*last) return std::nullopt;
    return (*last)->minute;
}

std::vector<std::string> HistoryQuery::lines(int slot,
                                             const std::vector<HistoryRecord>& recs) const {
    return history_lines(m_, slot, recs);
}

}  // namespace kalvor::station
