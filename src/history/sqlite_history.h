#pragma once
// The history in an SQLite file of the station (write-ahead log, one writer). The schema is
// versioned by the file's user_version and brought up to date when the file is opened.
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_history.h"

struct sqlite3;

namespace kalvor {

class SqliteHistory : public ArchiveHistory {
  public:
    // Opens (or creates) the file. Refused with the reason: a path that is not a regular file,
    // a file that is not a history, a history of a newer schema, a file that cannot be opened.
    static Result<std::unique_ptr<SqliteHistory>> open(const std::string& path);
    ~SqliteHistory() override;
    SqliteHistory(const SqliteHistory&) = delete;
    SqliteHistory& operator=(const SqliteHistory&) = delete;

    void add(const HistoryInstrument& inst, const HistoryRecord& r) override;
    Status flush() override;
    Result<std::optional<HistoryRecord>> last(const HistoryInstrument& inst) override;
    Result<std::vector<HistoryRecord>> records(const HistoryInstrument& inst, int64_t from,
                                               int64_t to) override;
    Status add_calibration(const HistoryInstrument& inst, const CalibrationEntry& e) override;
    Result<std::vector<CalibrationEntry>> calibrations(const HistoryInstrument& inst) override;

    const std::string& path() const { return path_; }
    static constexpr int kSchemaVersion = 1;
    static constexpr std::size_t kBatch = 1000;

  private:
    SqliteHistory(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
    Status exec(const char* sql);
    Status write_batch();
    // The instrument's row id; with `create`, made when missing (0: none).
    Result<int64_t> instrument_id(const HistoryInstrument& inst, bool create);
    Error failure(const std::string& what) const;

    struct Queued {
        HistoryInstrument inst;
        HistoryRecord rec;
    };
    sqlite3* db_;
    std::string path_;
    std::vector<Queued> queue_;
    std::optional<std::string> failed_;  // a batch written by add() that did not go in
};

}  // namespace kalvor
