#include "history/sqlite_history.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "history/sqlite_stmt.h"

namespace kalvor {

namespace {

const char* const kSchema = R"(
CREATE TABLE instrument (
    id INTEGER PRIMARY KEY,
    address INTEGER NOT NULL,
    data_dir TEXT NOT NULL,
    UNIQUE (address, data_dir)
);
CREATE TABLE record (
    instrument INTEGER NOT NULL REFERENCES instrument (id),
    minute INTEGER NOT NULL,
    number INTEGER NOT NULL,
    vals BLOB NOT NULL,
    PRIMARY KEY (instrument, minute)
) WITHOUT ROWID;
CREATE TABLE calibration (
    id INTEGER PRIMARY KEY,
    instrument INTEGER NOT NULL REFERENCES instrument (id),
    minute INTEGER NOT NULL,
    sensor INTEGER NOT NULL,
    points TEXT NOT NULL,
    a0_before REAL, inv_a1_before REAL, a2x1e4_before REAL,
    a0_after REAL, inv_a1_after REAL, a2x1e4_after REAL,
    host TEXT NOT NULL
);
CREATE INDEX calibration_of ON calibration (instrument, minute);
)";

void append_number(std::string& out, double v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// "ref code;ref code": the points of a calibration.
std::string points_text(const std::vector<CalibrationPoint>& pts) {
    std::string s;
    for (const auto& p : pts) {
        if (!s.empty()) s += ';';
        append_number(s, p.reference);
        s += ' ';
        append_number(s, p.code);
    }
    return s;
}

std::vector<CalibrationPoint> parse_points(const std::string& s) {
    std::vector<CalibrationPoint> pts;
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        CalibrationPoint c;
        auto r1 = std::from_chars(p, end, c.reference);
        if (r1.ec != std::errc() || r1.ptr >= end || *r1.ptr != ' ') break;
        auto r2 = std::from_chars(r1.ptr + 1, end, c.code);
        if (r2.ec != std::errc()) break;
        pts.push_back(c);
        p = r2.ptr;
        if (p < end && *p == ';') ++p;
    }
    return pts;
}
}  // namespace

Error SqliteHistory::failure(const std::string& what) const {
    return Error{"История " + path_ + ": " + what + ": " + sqlite3_errmsg(db_)};
}

Result<std::unique_ptr<SqliteHistory>> SqliteHistory::open(const std::string& path) {
    struct stat sb {};
    if (::stat(path.c_str(), &sb) == 0 && !S_ISREG(sb.st_mode))
        return Error{"История " + path + ": это не обычный файл"};
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        return Error{"История " + path + " не открыта: " + why};
    }
    std::unique_ptr<SqliteHistory> h(new SqliteHistory(db, path));
    sqlite3_busy_timeout(db, 5000);
    // The log and the file stay whole whatever happens to the process; a record committed
    // survives a crash of the program (not necessarily of the computer, which costs a sync).
    int version = -1;
    {
        Stmt s(db, "PRAGMA user_version");
        if (!s.ok() || sqlite3_step(s.get()) != SQLITE_ROW)
            return Error{"История " + path + " не открыта: это не файл истории (" +
                         sqlite3_errmsg(db) + ")"};
        version = sqlite3_column_int(s.get(), 0);
    }
    if (version > kSchemaVersion)
        return Error{"История " + path + " записана более новой версией программы (схема " +
                     std::to_string(version) + ")"};
    if (auto st = h->exec("PRAGMA journal_mode=WAL"); !st) return Error{st.error()};
    if (auto st = h->exec("PRAGMA synchronous=NORMAL"); !st) return Error{st.error()};
    if (version < 1) {
        // Each step of the schema is one transaction with its version mark.
        if (auto st = h->exec("BEGIN IMMEDIATE"); !st) return Error{st.error()};
        auto made = h->exec(kSchema);
        if (made) made = h->exec("PRAGMA user_version=1");
        if (!made) {
            h->exec("ROLLBACK");
            return Error{made.error()};
        }
        if (auto st = h->exec("COMMIT"); !st) return Error{st.error()};
    }
    return h;
}

SqliteHistory::~SqliteHistory() {
    flush();
    sqlite3_close(db_);
}

Status SqliteHistory::exec(const char* sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        Error e{"История " + path_ + ": " + (msg ? msg : sqlite3_errmsg(db_))};
        sqlite3_free(msg);
        return e;
    }
    return {};
}

Result<int64_t> SqliteHistory::instrument_id(const HistoryInstrument& inst, bool create) {
    {
        Stmt s(db_, "SELECT id FROM instrument WHERE address = ? AND data_dir = ?");
        if (!s.ok()) return failure("чтение");
        sqlite3_bind_int(s.get(), 1, inst.address);
        sqlite3_bind_text(s.get(), 2, inst.data_dir.c_str(), -1, SQLITE_TRANSIENT);
        const int rc = sqlite3_step(s.get());
        if (rc == SQLITE_ROW) return sqlite3_column_int64(s.get(), 0);
        if (rc != SQLITE_DONE) return failure("чтение");
    }
    if (!create) return int64_t{0};
    Stmt s(db_, "INSERT INTO instrument (address, data_dir) VALUES (?, ?)");
    if (!s.ok()) return failure("запись");
    sqlite3_bind_int(s.get(), 1, inst.address);
    sqlite3_bind_text(s.get(), 2, inst.data_dir.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(s.get()) != SQLITE_DONE) return failure("запись");
    return sqlite3_last_insert_rowid(db_);
}

void SqliteHistory::add(const HistoryInstrument& inst, const HistoryRecord& r) {
    queue_.push_back({inst, r});
    if (queue_.size() >= kBatch) {
        if (auto st = write_batch(); !st && !failed_) failed_ = st.error();
    }
}

Status SqliteHistory::flush() {
    Status st = write_batch();
    if (failed_) {
        Error e{*failed_};
        failed_.reset();
        return e;
    }
    return st;
}

Status SqliteHistory::write_batch() {
    if (queue_.empty()) return {};
    std::vector<Queued> batch;
    batch.swap(queue_);
    if (auto st = exec("BEGIN IMMEDIATE"); !st) return st;
    auto fail = [&](const std::string& what) -> Status {
        Error e = failure(what);
        exec("ROLLBACK");
        return e;
    };
    Stmt ins(db_,
             "INSERT OR IGNORE INTO record (instrument, minute, number, vals) "
             "VALUES (?, ?, ?, ?)");
    if (!ins.ok()) return fail("запись");
    int64_t id = 0;
    const HistoryInstrument* id_of = nullptr;
    for (const auto& q : batch) {
        if (!id_of || !(*id_of == q.inst)) {
            auto r = instrument_id(q.inst, true);
            if (!r) {
                exec("ROLLBACK");
                return Error{r.error()};
            }
            id = *r;
            id_of = &q.inst;
        }
        sqlite3_bind_int64(ins.get(), 1, id);
        sqlite3_bind_int64(ins.get(), 2, q.rec.minute);
        sqlite3_bind_int(ins.get(), 3, q.rec.record);
        sqlite3_bind_blob(ins.get(), 4, q.rec.values.data(),
                          static_cast<int>(q.rec.values.size() * sizeof(float)), SQLITE_STATIC);
        if (sqlite3_step(ins.get()) != SQLITE_DONE) return fail("запись");
        sqlite3_reset(ins.get());
    }
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return fail("запись");
    return {};
}

namespace {
HistoryRecord read_record(sqlite3_stmt* s) {
    HistoryRecord r;
    r.minute = sqlite3_column_int64(s, 0);
    r.record = sqlite3_column_int(s, 1);
    const int bytes = sqlite3_column_bytes(s, 2);
    r.values.resize(static_cast<std::size_t>(bytes) / sizeof(float));
    if (bytes > 0) std::memcpy(r.values.data(), sqlite3_column_blob(s, 2), r.values.size() * 4);
    return r;
}
}  // namespace

Result<std::optional<HistoryRecord>> SqliteHistory::last(const HistoryInstrument& inst) {
    if (auto st = flush(); !st) return Error{st.error()};
    auto id = instrument_id(inst, false);
    if (!id) return Error{id.error()};
    if (*id == 0) return std::optional<HistoryRecord>{};
    Stmt s(db_,
           "SELECT minute, number, vals FROM record WHERE instrument = ? "
           "ORDER BY minute DESC LIMIT 1");
    if (!s.ok()) return failure("чтение");
    sqlite3_bind_int64(s.get(), 1, *id);
    const int rc = sqlite3_step(s.get());
    if (rc == SQLITE_ROW) return std::optional<HistoryRecord>{read_record(s.get())};
    if (rc != SQLITE_DONE) return failure("чтение");
    return std::optional<HistoryRecord>{};
}

Result<std::vector<HistoryRecord>> SqliteHistory::records(const HistoryInstrument& inst,
                                                          int64_t from, int64_t to) {
    if (auto st = flush(); !st) return Error{st.error()};
    auto id = instrument_id(inst, false);
    if (!id) return Error{id.error()};
    std::vector<HistoryRecord> out;
    if (*id == 0) return out;
    Stmt s(db_,
           "SELECT minute, number, vals FROM record WHERE instrument = ? AND minute BETWEEN ? "
           "AND ? ORDER BY minute");
    if (!s.ok()) return failure("чтение");
    sqlite3_bind_int64(s.get(), 1, *id);
    sqlite3_bind_int64(s.get(), 2, from);
    sqlite3_bind_int64(s.get(), 3, to);
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) out.push_back(read_record(s.get()));
    if (rc != SQLITE_DONE) return failure("чтение");
    return out;
}

Status SqliteHistory::add_calibration(const HistoryInstrument& inst, const CalibrationEntry& e) {
    if (auto st = exec("BEGIN IMMEDIATE"); !st) return st;
    auto id = instrument_id(inst, true);
    if (!id) {
        exec("ROLLBACK");
        return Error{id.error()};
    }
    Stmt s(db_,
           "INSERT INTO calibration (instrument, minute, sensor, points, a0_before, "
           "inv_a1_before, a2x1e4_before, a0_after, inv_a1_after, a2x1e4_after, host) "
           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    bool ok = s.ok();
    if (ok) {
        const std::string pts = points_text(e.points);
        sqlite3_bind_int64(s.get(), 1, *id);
        sqlite3_bind_int64(s.get(), 2, e.minute);
        sqlite3_bind_int(s.get(), 3, e.sensor);
        sqlite3_bind_text(s.get(), 4, pts.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(s.get(), 5, e.before.a0);
        sqlite3_bind_double(s.get(), 6, e.before.inv_a1);
        sqlite3_bind_double(s.get(), 7, e.before.a2x1e4);
        sqlite3_bind_double(s.get(), 8, e.after.a0);
        sqlite3_bind_double(s.get(), 9, e.after.inv_a1);
        sqlite3_bind_double(s.get(), 10, e.after.a2x1e4);
        sqlite3_bind_text(s.get(), 11, e.host.c_str(), -1, SQLITE_TRANSIENT);
        ok = sqlite3_step(s.get()) == SQLITE_DONE;
    }
    if (!ok || sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        Error err = failure("запись калибровки");
        exec("ROLLBACK");
        return err;
    }
    return {};
}

Result<std::vector<CalibrationEntry>> SqliteHistory::calibrations(const HistoryInstrument& inst) {
    auto id = instrument_id(inst, false);
    if (!id) return Error{id.error()};
    std::vector<CalibrationEntry> out;
    if (*id == 0) return out;
    Stmt s(db_,
           "SELECT minute, sensor, points, a0_before, inv_a1_before, a2x1e4_before, a0_after, "
           "inv_a1_after, a2x1e4_after, host FROM calibration WHERE instrument = ? "
           "ORDER BY minute, id");
    if (!s.ok()) return failure("чтение");
    sqlite3_bind_int64(s.get(), 1, *id);
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        CalibrationEntry e;
        e.minute = sqlite3_column_int64(s.get(), 0);
        e.sensor = sqlite3_column_int(s.get(), 1);
        const auto* pts = sqlite3_column_text(s.get(), 2);
        e.points = parse_points(pts ? reinterpret_cast<const char*>(pts) : "");
        e.before = {sqlite3_column_double(s.get(), 3), sqlite3_column_double(s.get(), 4),
                    sqlite3_column_double(s.get(), 5)};
        e.after = {sqlite3_column_double(s.get(), 6), sqlite3_column_double(s.get(), 7),
                   sqlite3_column_double(s.get(), 8)};
        const auto* host = sqlite3_column_text(s.get(), 9);
        e.host = host ? reinterpret_cast<const char*>(host) : "";
        out.push_back(std::move(e));
    }
    if (rc != SQLITE_DONE) return failure("чтение");
    return out;
}

}  // namespace kalvor
