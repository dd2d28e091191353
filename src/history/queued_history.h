// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A station's history that also goes to the plant's server. Every record and calibration entry
// is written to the station's file first, as without a server; the file keeps which of them
// the server has not received yet (its server_outbox tables, filled by triggers), and a thread
// of its own sends them whenever the server answers. A server that is down or refuses the
// login is told once; the records wait in the file, nothing is lost, and a record sent twice
// (the program stopped between the server's commit and the file's) is kept once by the
// server's key.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "history/postgres_history.h"
#include "history/sqlite_history.h"

struct sqlite3;

namespace kalvor {

class QueuedHistory : public ArchiveHistory {
  public:
    // Told what happens to the server: that it cannot be reached (once until it answers again)
    // and that it answers again. Called from the sending thread.
    using Tell = std::function<void(const std::string&)>;

    // Starts sending what the file holds for the server. Refused only when the file's queue
    // cannot be set up; a server that does not answer is not a reason. Without `background`
    // nothing is sent but by send_now() (a command that makes one attempt and tells its end).
    static Result<std::unique_ptr<QueuedHistory>> open(std::unique_ptr<SqliteHistory> local,
                                                       const HistoryServer& server, Tell tell,
                                                       bool background = true);
    // Writes what is queued, sends what the server has not received (if it answers, and when
    // sending in the background) and stops.
    ~QueuedHistory() override;
    QueuedHistory(const QueuedHistory&) = delete;
    QueuedHistory& operator=(const QueuedHistory&) = delete;

    void add(const HistoryInstrument& inst, const HistoryRecord& r) override;
    Status flush() override;
    Result<std::optional<HistoryRecord>> last(const HistoryInstrument& inst) override;
    Result<std::optional<HistoryRecord>> resume_point(const HistoryInstrument& inst) override;
    Result<std::vector<HistoryRecord>> records(const HistoryInstrument& inst, int64_t from,
                                               int64_t to) override;
    Status add_calibration(const HistoryInstrument& inst, const CalibrationEntry& e) override;
    Result<std::vector<CalibrationEntry>> calibrations(const HistoryInstrument& inst) override;

    // Sends what waits for the server now, in the caller's thread; the reason when some is left.
    Status send_now();
    // Records and calibration entries the server has not received yet.
    Result<int64_t> waiting();

  private:
    QueuedHistory(std::unique_ptr<SqliteHistory> local, sqlite3* outbox, HistoryServer server,
                  Tell tell);
    void run();
    void wake();
    // One round of sending; with a connection that broke meanwhile, one more on a new one.
    Status send_round();
    Status send_all();
    Status send_records(bool& more);
    Status send_calibrations();
    void told(const Status& st);

    std::unique_ptr<SqliteHistory> local_;
    sqlite3* outbox_;  // the file again, for the sending thread
    HistoryServer server_;
    Tell tell_;
    std::unique_ptr<PostgresHistory> remote_;
    std::atomic<bool> failing_{false};  // the last round left records behind
    bool told_down_ = false;            // the operator was told the server does not answer
    std::mutex send_mutex_;             // one round at a time
    std::mutex m_;                      // wake_ and stop_
    std::condition_variable cv_;
    bool wake_ = true, stop_ = false;
    std::thread thread_;
};

}  // namespace kalvor
