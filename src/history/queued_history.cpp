// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/queued_history.h"

#include <sqlite3.h>

#include <chrono>
#include <cstring>

#include "history/sqlite_stmt.h"

namespace kalvor {

namespace {
// What the server has not received, kept in the station's file beside the history. The
// triggers fill it in the transaction that adds a record or an entry; a queue made for a
// file that held a history already starts with all of it.
const char* const kOutbox = R"(
CREATE TABLE server_outbox (
    instrument INTEGER NOT NULL,
    minute INTEGER NOT NULL,
    PRIMARY KEY (instrument, minute)
) WITHOUT ROWID;
CREATE TABLE server_outbox_calibration (id INTEGER PRIMARY KEY);
CREATE TRIGGER record_to_server AFTER INSERT ON record BEGIN
    INSERT OR IGNORE INTO server_outbox (instrument, minute) VALUES (NEW.instrument, NEW.minute);
END;
CREATE TRIGGER calibration_to_server AFTER INSERT ON calibration BEGIN
    INSERT OR IGNORE INTO server_outbox_calibration (id) VALUES (NEW.id);
END;
INSERT INTO server_outbox (instrument, minute) SELECT instrument, minute FROM record;
INSERT INTO server_outbox_calibration (id) SELECT id FROM calibration;
)";

// How long a server that did not answer is left before the next try, and how often the queue
// is looked at when nothing wakes the sender (records written by another program of the
// station).
constexpr auto kRetry = std::chrono::seconds(3);
constexpr auto kIdle = std::chrono::seconds(60);

std::string column_text(sqlite3_stmt* s, int col) {
    const auto* t = sqlite3_column_text(s, col);
    return t ? reinterpret_cast<const char*>(t) : "";
}

Error queue_error(sqlite3* db, const std::string& path) {
    return Error{"История " + path + ": очередь для сервера: " + sqlite3_errmsg(db)};
}

Status exec(sqlite3* db, const std::string& path, const char* sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        Error e{"История " + path + ": очередь для сервера: " + (msg ? msg : sqlite3_errmsg(db))};
        sqlite3_free(msg);
        return e;
    }
    return {};
}
}  // namespace

Result<std::unique_ptr<QueuedHistory>> QueuedHistory::open(std::unique_ptr<SqliteHistory> local,
                                                           const HistoryServer& server, Tell tell,
                                                           bool background) {
    const std::string path = local->path();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        Error e{"История " + path +
                ": очередь для сервера не открыта: " + (db ? sqlite3_errmsg(db) : "нет памяти")};
        sqlite3_close(db);
        return e;
    }
    sqlite3_busy_timeout(db, server.lock_timeout_s * 1000);
    auto made = exec(db, path, "BEGIN IMMEDIATE");
    if (made) {
        bool exists = false;
        {
            Stmt has(db, "SELECT 1 FROM sqlite_master WHERE name = 'server_outbox'");
            exists = has.ok() && sqlite3_step(has.get()) == SQLITE_ROW;
        }
        if (!exists) made = exec(db, path, kOutbox);
        if (made) made = exec(db, path, "COMMIT");
        if (!made) exec(db, path, "ROLLBACK");
    }
    if (!made) {
        sqlite3_close(db);
        return Error{made.error()};
    }
    std::unique_ptr<QueuedHistory> h(
        new QueuedHistory(std::move(local), db, server, std::move(tell)));
    if (!background) return h;
    // The sender follows what the file's writer has written.
    h->local_->set_on_written([p = h.get()] { p->wake(); });
    h->thread_ = std::thread([p = h.get()] { p->run(); });
    return h;
}

QueuedHistory::QueuedHistory(std::unique_ptr<SqliteHistory> local, sqlite3* outbox,
                             HistoryServer server, Tell tell)
    : local_(std::move(local)),
      outbox_(outbox),
      server_(std::move(server)),
      tell_(std::move(tell)) {}

QueuedHistory::~QueuedHistory() {
    // What the file was given goes in first; the last round sends it.
    local_->finish();
    {
        std::lock_guard<std::mutex> lk(m_);
        stop_ = true;
    }
    cv_.notify_one();
    if (thread_.joinable()) thread_.join();
    remote_.reset();
    sqlite3_close(outbox_);
}

void QueuedHistory::wake() {
    {
        std::lock_guard<std::mutex> lk(m_);
        wake_ = true;
    }
    cv_.notify_one();
}

void QueuedHistory::run() {
    for (;;) {
        bool stopping;
        {
            std::unique_lock<std::mutex> lk(m_);
            // A server that did not answer is tried again after a while, not at every batch
            // the file writes meanwhile.
            if (failing_)
                cv_.wait_for(lk, kRetry, [&] { return stop_; });
            else
                cv_.wait_for(lk, kIdle, [&] { return wake_ || stop_; });
            wake_ = false;
            stopping = stop_;
        }
        // The last round runs after the file got the last records, unless the server did not
        // answer the round before (told already): the end of the program is held for one
        // time-out at most, and the records wait in the file for the next run.
        if (stopping && failing_) return;
        send_now();
        if (stopping) return;
    }
}

void QueuedHistory::add(const HistoryInstrument& inst, const HistoryRecord& r) {
    // The file writes every batch as it fills and wakes the sender when it has.
    local_->add(inst, r);
}

Status QueuedHistory::flush() {
    return local_->flush();
}

Result<std::optional<HistoryRecord>> QueuedHistory::resume_point(const HistoryInstrument& inst) {
    return local_->resume_point(inst);
}

Result<std::optional<HistoryRecord>> QueuedHistory::last(const HistoryInstrument& inst) {
    return local_->last(inst);
}

Result<std::vector<HistoryRecord>> QueuedHistory::records(const HistoryInstrument& inst,
                                                          int64_t from, int64_t to) {
    return local_->records(inst, from, to);
}

Status QueuedHistory::add_calibration(const HistoryInstrument& inst, const CalibrationEntry& e) {
    return local_->add_calibration(inst, e);
}

Result<std::vector<CalibrationEntry>> QueuedHistory::calibrations(const HistoryInstrument& inst) {
    return local_->calibrations(inst);
}

Status QueuedHistory::send_now() {
    std::lock_guard<std::mutex> lk(send_mutex_);
    Status st = send_round();
    failing_ = !st;
    told(st);
    return st;
}

void QueuedHistory::told(const Status& st) {
    if (!tell_) return;
    if (!st && !told_down_) {
        told_down_ = true;
        tell_(st.error() + ". Записи ждут в " + local_->path() +
              " и будут отправлены, когда сервер ответит; архив принимается как обычно.");
    } else if (st && told_down_) {
        told_down_ = false;
        tell_("Сервер истории " + url_for_messages(server_.url) +
              " снова на связи: ожидавшие записи отправлены.");
    }
}

Status QueuedHistory::send_round() {
    const bool had_connection = remote_ && remote_->connected();
    Status st = send_all();
    if (!st && had_connection) {
        // The server went away and came back since: once more on a new connection.
        remote_.reset();
        st = send_all();
    }
    if (!st) remote_.reset();
    return st;
}

Status QueuedHistory::send_all() {
    if (!remote_ || !remote_->connected()) {
        remote_.reset();
        auto r = PostgresHistory::open(server_);
        if (!r) return Error{r.error()};
        remote_ = std::move(*r);
    }
    for (bool more = true; more;)
        if (auto st = send_records(more); !st) return st;
    return send_calibrations();
}

Status QueuedHistory::send_records(bool& more) {
    struct Row {
        int64_t instrument;
        HistoryInstrument inst;
        HistoryRecord rec;
    };
    std::vector<Row> rows;
    {
        Stmt s(outbox_,
               "SELECT o.instrument, i.address, i.data_dir, r.minute, r.number, r.vals FROM "
               "server_outbox o JOIN record r ON r.instrument = o.instrument AND r.minute = "
               "o.minute JOIN instrument i ON i.id = o.instrument ORDER BY o.instrument, "
               "o.minute LIMIT 1000");
        if (!s.ok()) return queue_error(outbox_, local_->path());
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
            Row row;
            row.instrument = sqlite3_column_int64(s.get(), 0);
            row.inst = {sqlite3_column_int(s.get(), 1), column_text(s.get(), 2)};
            row.rec.minute = sqlite3_column_int64(s.get(), 3);
            row.rec.record = sqlite3_column_int(s.get(), 4);
            const int bytes = sqlite3_column_bytes(s.get(), 5);
            row.rec.values.resize(static_cast<std::size_t>(bytes) / sizeof(float));
            if (bytes > 0)
                std::memcpy(row.rec.values.data(), sqlite3_column_blob(s.get(), 5),
                            row.rec.values.size() * sizeof(float));
            rows.push_back(std::move(row));
        }
        // A read the file stopped (held, damaged) is not the end of the queue: the round
        // fails, is told and is tried again, and nothing leaves the queue.
        if (rc != SQLITE_DONE) return queue_error(outbox_, local_->path());
    }
    more = rows.size() == 1000;
    if (rows.empty()) return {};
    for (const auto& r : rows) remote_->add(r.inst, r.rec);
    if (auto st = remote_->flush(); !st) return st;
    // The server holds them: they leave the queue. Stopped before this, they are sent again
    // and the server keeps its copy.
    if (auto st = exec(outbox_, local_->path(), "BEGIN IMMEDIATE"); !st) return st;
    Stmt del(outbox_, "DELETE FROM server_outbox WHERE instrument = ? AND minute = ?");
    bool ok = del.ok();
    for (std::size_t i = 0; ok && i < rows.size(); ++i) {
        sqlite3_bind_int64(del.get(), 1, rows[i].instrument);
        sqlite3_bind_int64(del.get(), 2, rows[i].rec.minute);
        ok = sqlite3_step(del.get()) == SQLITE_DONE;
        sqlite3_reset(del.get());
    }
    if (!ok) {
        Error e = queue_error(outbox_, local_->path());
        exec(outbox_, local_->path(), "ROLLBACK");
        return e;
    }
    return exec(outbox_, local_->path(), "COMMIT");
}

Status QueuedHistory::send_calibrations() {
    Stmt s(outbox_,
           "SELECT c.id, i.address, i.data_dir, c.minute, c.sensor, c.points, c.a0_before, "
           "c.inv_a1_before, c.a2x1e4_before, c.a0_after, c.inv_a1_after, c.a2x1e4_after, "
           "c.host FROM server_outbox_calibration o JOIN calibration c ON c.id = o.id JOIN "
           "instrument i ON i.id = c.instrument ORDER BY c.id");
    if (!s.ok()) return queue_error(outbox_, local_->path());
    std::vector<int64_t> sent;
    Status st;
    int rc = SQLITE_ROW;
    while (st && (rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        const int64_t id = sqlite3_column_int64(s.get(), 0);
        const HistoryInstrument inst{sqlite3_column_int(s.get(), 1), column_text(s.get(), 2)};
        CalibrationEntry e;
        e.minute = sqlite3_column_int64(s.get(), 3);
        e.sensor = sqlite3_column_int(s.get(), 4);
        e.points = parse_points_text(column_text(s.get(), 5));
        e.before = {sqlite3_column_double(s.get(), 6), sqlite3_column_double(s.get(), 7),
                    sqlite3_column_double(s.get(), 8)};
        e.after = {sqlite3_column_double(s.get(), 9), sqlite3_column_double(s.get(), 10),
                   sqlite3_column_double(s.get(), 11)};
        e.host = column_text(s.get(), 12);
        st = remote_->add_calibration(inst, e, id);
        if (st) sent.push_back(id);
    }
    if (st && rc != SQLITE_DONE) st = queue_error(outbox_, local_->path());
    sqlite3_reset(s.get());
    // Those the server holds leave the queue; one that stays is sent again next round (the
    // server keeps it once by its id), and the round counts as failed.
    for (int64_t id : sent) {
        Stmt del(outbox_, "DELETE FROM server_outbox_calibration WHERE id = ?");
        sqlite3_bind_int64(del.get(), 1, id);
        if ((!del.ok() || sqlite3_step(del.get()) != SQLITE_DONE) && st)
            st = queue_error(outbox_, local_->path());
    }
    return st;
}

Result<int64_t> QueuedHistory::waiting() {
    std::lock_guard<std::mutex> lk(send_mutex_);
    Stmt s(outbox_,
           "SELECT (SELECT count(*) FROM server_outbox) + "
           "(SELECT count(*) FROM server_outbox_calibration)");
    if (!s.ok() || sqlite3_step(s.get()) != SQLITE_ROW) return queue_error(outbox_, local_->path());
    return sqlite3_column_int64(s.get(), 0);
}

}  // namespace kalvor
