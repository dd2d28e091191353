// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/report_data.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "archive/archive_store.h"
#include "model/param_table.h"
#include "model/sensor_table.h"
#include "model/threshold_table.h"

namespace kalvor {

namespace {
// Two-digit text of v, only its last two digits: 7 gives "07" and 123 gives "23".
std::string two(int v) {
    return std::string{static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)};
}
// The first `rows` rows of a grid.
TextGrid first_rows(const TextGrid& g, int rows) {
    // A count above the grid's rows copies the whole grid; a negative one gives a grid with the
    // same columns and no rows.
    rows = std::clamp(rows, 0, g.rows());
    TextGrid out(g.cols(), rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < g.cols(); ++c) out.at(c, r) = g.at(c, r);
    return out;
}
// Day, month and the year in full, so 5 March 2026 gives "05.03.2026".
std::string date_text(const CivilTime& t) {
    return two(t.day) + "." + two(t.month) + "." + std::to_string(t.year);
}

// A table of the signals' settings with the unit of each row's figures after its name.
TextGrid with_units(const TextGrid& g, const std::vector<ReportScale>& scales) {
    // A grid of fewer than two columns has no place for a unit after the name and is returned as
    // it is.
    if (g.cols() < 2) return g;
    TextGrid out(g.cols() + 1, g.rows());
    for (int r = 0; r < g.rows(); ++r) {
        // Columns 0 and 1 stay where they are and each later column moves one to the right, which
        // leaves column 2 free for the unit.
        for (int c = 0; c < g.cols(); ++c) out.at(c < 2 ? c : c + 1, r) = g.at(c, r);
        // Row r from 1 holds signal r, whose scale is scales[r - 1]; the heading row never reads
        // k, and rows past the scales get an empty unit.
        const auto k = static_cast<std::size_t>(r - 1);
        out.at(2, r) = r == 0 ? std::string("Ед.") : k < scales.size() ? scales[k].unit : "";
    }
    return out;
}
}  // namespace

// Only blanks and tabs are cut, from both ends; a text of nothing but blanks gives the empty
// string.
std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

std::string signal_unit(const std::string& symbol) {
    const std::string t = trimmed(symbol);
    // The checks run in order, so a symbol that names temperature and another unit gives "°C"; two
    // spellings of the degree unit both give the one text "°C".
    if (t.find("°C") != std::string::npos || t.find("°С") != std::string::npos) return "°C";
    if (t.find("pH") != std::string::npos || t.find("PH") != std::string::npos) return "pH";
    if (t.find("мВ") != std::string::npos || t.find("mV") != std::string::npos) return "мВ";
    // A symbol naming none of the units comes back trimmed, e.g. " NH4 " gives "NH4".
    return t;
}

std::string minute_text(int64_t minute) {
    const CivilTime t = minute_civil(minute);
    return date_text(t) + " " + two(t.hour) + ":" + two(t.minute);
}

// `to` is exclusive, so the last day shown is that of minute to - 1. For the whole of March, `to`
// is midnight of 1 April, and its minute before gives "31.03.2026".
std::string period_text(int64_t from, int64_t to) {
    return date_text(minute_civil(from)) + " – " + date_text(minute_civil(std::max(from, to - 1)));
}

std::string report_number(double v, int decimals) {
    // NaN and the infinities print as a dash, never as to_chars' "nan" or "inf".
    if (!std::isfinite(v)) return "—";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed,
                           std::clamp(decimals, 0, 8));
    std::string t(buf, r.ptr);
    // A value that rounds to zero keeps no sign: -0.001 with 2 decimals gives "-0.00", which
    // becomes "0.00".
    if (t.find_first_not_of("-0.") == std::string::npos && t[0] == '-') t.erase(0, 1);  // "-0.00"
    return t;
}

Result<ReportData> make_report(const DeviceModel& m, int slot, ArchiveHistory& h, int64_t from,
                               int64_t to) {
    if (slot < 1 || slot > kSlots) return Error{"нет прибора " + std::to_string(slot)};
    if (to <= from) return Error{"период отчёта пуст: конец не позже начала"};
    // Slots are indexed from 1, as the check above requires.
    const Tslot& sl = m.slots[slot];
    ReportData d;
    // Names come from fixed-width fields padded with blanks; a document shows them trimmed.
    d.object = trimmed(m.obj.name);
    d.instrument = trimmed(sl.name.str());
    d.type = trimmed(m.comp[slot].type());
    d.address = slot;
    d.data_dir = trimmed(sl.data_dir.str());
    d.from = from;
    d.to = to;
    const HistoryInstrument key{slot, d.data_dir};
    // The history is asked for minutes from through to - 1, the last minute of the half-open
    // period.
    auto recs = h.records(key, from, to - 1);
    if (!recs) return Error{recs.error()};
    d.records = std::move(*recs);
    const int nsig = archive_nvis(m, slot);
    // `to` is passed as the period's end, so the last record's time is cut there.
    d.stats = signal_stats(sl, nsig, d.records, to);
    for (auto& s : d.stats) {
        const int k = s.signal;
        s.name = trimmed(s.name);
        // Every signal gets its chart range and step from the slot; decimals start at 2 and the
        // unit empty.
        ReportScale sc{sl.gr_min[k], sl.gr_max[k], sl.gr_del[k], 2, {}};
        if (k <= kSensors) {
            // Decimals are clamped to 0..6 whatever the slot holds.
            sc.decimals = std::clamp<int>(sl.dec[k], 0, 6);
            sc.unit = signal_unit(sl.ssym[k].str());
        }
        d.scales.push_back(sc);
    }
    auto cal = h.calibrations(key);
    if (!cal) return Error{cal.error()};
    for (auto& e : *cal)
        if (e.minute >= from && e.minute < to) d.calibrations.push_back(std::move(e));

    d.settings.push_back(
        {"Пороги и шкалы", with_units(fill_threshold_table(sl, nsig + 1), d.scales)});
    d.settings.push_back(
        {"Датчики",
         with_units(first_rows(fill_sensor_table(sl), sensor_table_rows(m, slot)), d.scales)});
    const int prow = param_table_rows(m, slot);
    // Row 0 is the column headings, so a parameters table is added only when it has at least one
    // parameter row.
    if (prow > 1)
        d.settings.push_back({"Параметры", fill_param_table(m.types[numtip(m, slot)], sl, prow)});
    return d;
}

}  // namespace kalvor
