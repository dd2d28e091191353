// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The history in an SQLite file of the station (write-ahead log). The schema is versioned by
// the file's user_version and brought up to date when the file is opened.
//
// Records and calibration entries are written by a thread of the history with a connection of
// its own, so that whoever adds them (the engine, between two bytes of the line) never waits
// on the file. A batch the file refuses (another program holds its write lock, the disk is
// full) stays first in the queue and is tried again until it goes in, so that later ones
// never overtake it. The queue in memory is bounded; past the bound, records wait in a file of
// their own beside the history (its name with ".queue", see HistorySpill), and so do all that
// come after them until it is written out, oldest first. One left there when the program
// stopped is written by the next opening that may create the history. Only when that file
// cannot be written either are records left to the instrument and the day files, and the next
// new-only read takes them again (see resume_point).
//
// The file's locks are held by open file description (not by process), so that another part
// of the program opening and closing the same file (a file dialog guessing its type) cannot
// drop them, and another program never takes the file for unused and removes its log.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_history.h"
#include "history/history_spill.h"

struct sqlite3;

namespace kalvor {

class SqliteHistory : public ArchiveHistory {
  public:
    // Told what happens to the queue (from the writer's thread, or the caller's at the end).
    using Tell = std::function<void(const std::string&)>;
    struct Options {
        bool create = true;  // false: a missing file is refused, not made (readers)
        // Only read: no writer (a record or entry added is refused), and the file's journal
        // mode and schema are left as they are (a file without the schema holds nothing).
        bool read_only = false;
        int lock_ms = 5000;  // how long a write waits for another program's lock, and how
                             // long the end waits for the queue to be written
        std::size_t queue_limit = 200000;  // records waiting in memory at most
    };
    // The file where records past the queue's bound wait.
    static std::string spill_path(const std::string& history_path) {
        return history_path + ".queue";
    }

    // Opens (or creates) the file. Refused with the reason: a path that is not a regular file
    // (or a link to nothing), a file that is not a history, a history of a newer schema, a
    // file or folder that cannot be written, a file that cannot be opened.
    static Result<std::unique_ptr<SqliteHistory>> open(const std::string& path);
    static Result<std::unique_ptr<SqliteHistory>> open(const std::string& path, const Options& opt);
    ~SqliteHistory() override;
    SqliteHistory(const SqliteHistory&) = delete;
    SqliteHistory& operator=(const SqliteHistory&) = delete;

    void add(const HistoryInstrument& inst, const HistoryRecord& r) override;
    // Hands what is queued to the writer and waits for it only while the file takes it (a
    // file another program holds is not waited for): the reason of a write that failed since
    // the last flush, when nobody listens to `set_tell` (the records wait and are tried again).
    Status flush() override;
    Result<std::optional<HistoryRecord>> last(const HistoryInstrument& inst) override;
    Result<std::optional<HistoryRecord>> resume_point(const HistoryInstrument& inst) override;
    Result<std::vector<HistoryRecord>> records(const HistoryInstrument& inst, int64_t from,
                                               int64_t to) override;
    // Queued for the writer like the records, after those in memory (records waiting in the
    // queue's file may go in after it: entries are few and never wait on the bound); waited
    // for like a flush.
    Status add_calibration(const HistoryInstrument& inst, const CalibrationEntry& e) override;
    Result<std::vector<CalibrationEntry>> calibrations(const HistoryInstrument& inst) override;

    // Waits until the queue is written, at most `ms`; false when some is left.
    bool wait_written(int ms);
    // Writes the queue (waiting at most the lock time-out) and stops the writer; what is left
    // is told. Further records are written at once.
    void finish();
    // Records and entries not written yet (in memory and in the queue's file).
    std::size_t queued() const;
    // The instruments the history holds records or entries of (at most `limit`).
    Result<std::vector<HistoryInstrument>> instruments(int limit);
    void set_tell(Tell t) { tell_ = std::move(t); }
    // Called from the writer's thread after each write that went in.
    void set_on_written(std::function<void()> f);

    const std::string& path() const { return path_; }
    static constexpr int kSchemaVersion = 1;
    static constexpr std::size_t kBatch = 1000;

  private:
    using Queued = QueuedRecord;
    struct Job {
        std::vector<Queued> records;              // a batch, or
        std::optional<HistoryInstrument> cal_of;  // a calibration entry of this instrument
        CalibrationEntry cal;
        std::size_t size() const { return cal_of ? 1 : records.size(); }
    };

    SqliteHistory(sqlite3* db, std::string path, const Options& opt)
        : db_(db), path_(std::move(path)), opt_(opt) {}
    Status exec(sqlite3* db, const char* sql);
    Status write_job(const Job& job);
    Status write_records(const std::vector<Queued>& batch);
    Status write_calibration(const HistoryInstrument& inst, const CalibrationEntry& e);
    // The instrument's row id on `db`; with `create`, made when missing (0: none).
    Result<int64_t> instrument_id(sqlite3* db, const HistoryInstrument& inst, bool create);
    Error failure(sqlite3* db, const std::string& what) const;
    void enqueue(Job job);
    // Puts records past the bound in the queue's file (under m_); what to tell, if anything.
    std::string spill(const std::vector<Queued>& records);
    // The next batch of the queue's file, read outside m_ (the writer's thread).
    Result<std::optional<HistorySpill::Frame>> next_spilled();
    // Gives the batch being filled to the writer and settles (a refusal is left to flush).
    void hand_over();
    // Waits until the queue is written, the writer meets a refusal, or `cap_ms` passes.
    void settle(int cap_ms);
    // How long a flush waits for a file nobody holds (a try of the writer takes a tenth of a
    // second at most when another program holds it).
    static constexpr int kSettleMs = 2000;
    void run();
    void tell(const std::string& t) {
        if (tell_) tell_(t);
    }

    sqlite3* db_;             // reads, in the caller's thread
    sqlite3* wdb_ = nullptr;  // writes, in the writer's thread
    std::string path_;
    Options opt_;
    Tell tell_;
    std::function<void()> on_written_;
    std::vector<Queued> filling_;  // the batch add() fills (the caller's thread)

    mutable std::mutex m_;
    std::condition_variable cv_, written_cv_;
    std::deque<Job> jobs_;
    std::size_t queued_ = 0;               // records and entries in jobs_
    std::size_t dropped_ = 0;              // records refused by a full queue since the last flush
    std::string drop_why_;                 // why they could not wait in the queue's file
    std::unique_ptr<HistorySpill> spill_;  // made when first needed
    std::size_t spilled_ = 0;              // records waiting in the queue's file
    int64_t spill_read_ = 0;               // where its next batch to write begins
    bool spill_told_ = false;              // that the queue is full was told
    std::optional<std::string> full_;      // that, for the next flush (nobody listens)
    std::optional<std::string> failed_;    // a write that failed, not yet returned by flush()
    bool failing_ = false;                 // the first job failed its last try
    bool stop_ = false;
    bool finished_ = false;
    bool schema_ = true;  // the file has the history's tables (a reader's may not)
    std::thread thread_;
};

}  // namespace kalvor
