// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/station_history.h"

#include <charconv>
#include <cstdio>
#include <optional>

#include "archive/archive_store.h"
#include "calib/clb_slot.h"
#include "history/queued_history.h"
#include "history/sqlite_history.h"

namespace kalvor {

// Builds a station's history from its install settings. history_file_path resolves the file, and
// open_station_history opens it as an SQLite history; when history_server finds a url, it wraps
// that history in a QueuedHistory bound for the server. An open failure is recorded in
// StationHistory::error and leaves history null. coefficient_changes turns two slot snapshots into
// calibration entries, while history_lines and minute_stamp_text render stored records in the
// archive's line format.
std::string history_file_path(const InstallSettings& s, const std::string& start_dir) {
    const std::string& f = s.history_file;
    // An absolute name is kept as it is; a relative "hist.db" with an empty start folder becomes
    // "./hist.db".
    if (!f.empty() && f.front() == '/') return f;
    return (start_dir.empty() ? std::string(".") : start_dir) + "/" + f;
}

StationHistory open_station_history(const InstallSettings& s, const std::string& start_dir,
                                    std::function<void(const std::string&)> tell, bool reading) {
    StationHistory h;
    // Off returns no history and no error, so callers do not report it as a failure.
    if (s.history_off) return h;
    h.path = history_file_path(s, start_dir);
    SqliteHistory::Options opt;
    // Reading opens the file read-only and never creates it.
    opt.create = !reading;
    opt.read_only = reading;
    // The setting is in seconds; 5 becomes 5000 ms.
    opt.lock_ms = s.history_lock_timeout_s * 1000;
    auto opened = SqliteHistory::open(h.path, opt);
    // tell is copied into the SQLite history before it is moved into the queue below, so both
    // layers can report.
    if (opened) (*opened)->set_tell(tell);
    if (!opened)
        h.error = opened.error();
    else if (auto server = history_server(s)) {
        // The SQLite history moves into the queue; a queue failure is an error even though the
        // file itself opened.
        auto queued = QueuedHistory::open(std::move(*opened), *server, std::move(tell));
        if (!queued)
            h.error = queued.error();
        else
            h.history = std::move(*queued);
    } else
        h.history = std::move(*opened);
    return h;
}

namespace {
// Parses a calibration cell as a number: "  12.5 " gives 12.5, while blank text or "12a" gives
// none.
std::optional<double> number_of(std::string t) {
    while (!t.empty() && t.back() == ' ') t.pop_back();
    std::size_t b = t.find_first_not_of(' ');
    if (b == std::string::npos) return std::nullopt;
    double v = 0;
    auto r = std::from_chars(t.data() + b, t.data() + t.size(), v);
    // The whole trimmed text must be consumed, so trailing junk rejects the value.
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
    return v;
}
}  // namespace

std::vector<CalibrationEntry> coefficient_changes(const Tslot& before, const Tslot& after,
                                                  int nsens, bool with_points) {
    std::vector<CalibrationEntry> out;
    // Sensors stop at the smaller of nsens and kSensors.
    for (int k = 1; k <= nsens && k <= kSensors; ++k) {
        const CalibrationCoefficients b{before.a0[k], before.inv_a1[k], before.a2x1e4[k]};
        const CalibrationCoefficients a{after.a0[k], after.inv_a1[k], after.a2x1e4[k]};
        // Unchanged sensors produce no entry, so identical slots give an empty vector.
        if (a == b) continue;
        CalibrationEntry e;
        e.sensor = k;
        e.before = b;
        e.after = a;
        if (with_points) {
            const ClbPoints p = clb_points(after, k);
            // Points pair up only to the shorter of the two lists; pairs where either text is not
            // a number are dropped.
            for (std::size_t i = 0; i < p.refs.size() && i < p.codes.size(); ++i) {
                auto ref = number_of(p.refs[i]), code = number_of(p.codes[i]);
                if (ref && code) e.points.push_back({*ref, *code});
            }
        }
        out.push_back(std::move(e));
    }
    return out;
}

std::optional<HistoryServer> history_server(const InstallSettings& s) {
    if (s.history_url.empty()) return std::nullopt;
    HistoryServer server{s.history_url, s.history_password_file,
                         s.history_station.empty() ? host_station_name() : s.history_station};
    server.connect_timeout_s = s.history_connect_timeout_s;
    server.lock_timeout_s = s.history_lock_timeout_s;
    server.statement_timeout_s = s.history_statement_timeout_s;
    return server;
}

std::string minute_stamp_text(int64_t minute) {
    const CivilTime c = minute_civil(minute);
    char buf[32];
    // The year is printed as year % 100, zero-padded to two digits.
    std::snprintf(buf, sizeof buf, "%02d.%02d.%02d  %02d:%02d", c.day, c.month, c.year % 100,
                  c.hour, c.minute);
    return buf;
}

std::vector<std::string> history_lines(const DeviceModel& m, int slot,
                                       const std::vector<HistoryRecord>& recs) {
    ArchiveStore st;
    st.lines.reserve(recs.size());
    // Each record is formatted with its minute stamp; the lines arline leaves in the local store
    // are then moved out.
    for (const auto& r : recs)
        arline(st, m, slot, r.record, minute_stamp_text(r.minute), r.values.data(),
               static_cast<int>(r.values.size()));
    return std::move(st.lines);
}

}  // namespace kalvor
