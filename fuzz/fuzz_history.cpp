// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: a history file of arbitrary content. The input is written as
// history.sqlite and every reader of the history runs over it: the opening (schema check),
// the newest record and the resume point of each instrument it names, its records as JSON
// text and as the archive export's lines, its calibrations, and the report's figures.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_history.h"
#include "history/sqlite_history.h"
#include "history/station_history.h"
#include "report/report_data.h"
#include "scratch_dir.h"
#include "sim/demo_files.h"

namespace {
// The instruments the file names, read as any program would.
std::vector<kalvor::HistoryInstrument> instruments(const std::string& path) {
    std::vector<kalvor::HistoryInstrument> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT address, data_dir FROM instrument LIMIT 4", -1, &s,
                               nullptr) == SQLITE_OK)
            while (sqlite3_step(s) == SQLITE_ROW) {
                const auto* t = sqlite3_column_text(s, 1);
                out.push_back({sqlite3_column_int(s, 0),
                               t ? reinterpret_cast<const char*>(t) : std::string()});
            }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return out;
}

// SQLite's memory set for thousands of short openings, before its first: without a lookaside
// buffer per connection, each opening would take (and the address sanitizer fill) 120 KB of
// fresh memory twice, and its pages come from one buffer. What SQLite reads and answers is the
// same.
bool lean_sqlite() {
    sqlite3_shutdown();
    sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 0, 0);
    // Pages of up to 4 KB from one buffer for the whole run rather than fresh memory each.
    int header = 0;
    sqlite3_config(SQLITE_CONFIG_PCACHE_HDRSZ, &header);
    static std::vector<char> pages;
    const int page = 4096 + header;
    pages.resize(static_cast<std::size_t>(page) * 256);
    sqlite3_config(SQLITE_CONFIG_PAGECACHE, pages.data(), page, 256);
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return sqlite3_initialize() == SQLITE_OK;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    [[maybe_unused]] static const bool lean = lean_sqlite();
    static const std::string& dir = kalvor::fuzz::scratch_dir();
    static const kalvor::DeviceModel m = [] {
        kalvor::DeviceModel d;
        kalvor::make_demo_types(d);
        kalvor::make_demo_object(d);
        return d;
    }();
    const std::string path = dir + "/history.sqlite";
    for (const char* extra : {"-wal", "-shm", "-journal"}) ::unlink((path + extra).c_str());
    if (!kalvor::fuzz::put_file(path, data, size)) return 0;
    auto keys = instruments(path);
    keys.push_back({1, m.slots[1].data_dir.str()});
    kalvor::SqliteHistory::Options opt;
    opt.create = false;
    opt.lock_ms = 100;
    auto h = kalvor::SqliteHistory::open(path, opt);
    if (!h) return 0;
    // The report over the days of the first records (a month at most): its figures walk
    // the period, and the stored times are what is fuzzed, not the length of a century.
    int64_t first = kalvor::civil_minute({2026, 1, 1, 0, 0, 0}), last = first;
    bool seen = false;
    for (const auto& k : keys) {
        (void)(*h)->last(k);
        (void)(*h)->resume_point(k);
        if (auto recs = (*h)->records(k, INT64_MIN, INT64_MAX)) {
            std::string text;
            for (const auto& r : *recs) text += kalvor::minute_iso(r.minute);
            const int slot = k.address >= 1 && k.address <= m.obj.kvo ? k.address : 1;
            (void)kalvor::history_lines(m, slot, *recs);
            if (!recs->empty() && !seen) {
                seen = true;
                first = recs->front().minute;
                last = std::min(recs->back().minute, first + 31 * 1440);
            }
        }
        if (auto cal = (*h)->calibrations(k))
            for (const auto& e : *cal) (void)kalvor::minute_iso(e.minute);
    }
    (void)kalvor::make_report(m, 1, **h, first, last + 1440);
    return 0;
}
