// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The history on a plant's PostgreSQL server, shared by its stations: the same records and
// calibration entries as the station's file, each instrument belonging to a station by name.
// The schema lives in the server's "kalvor" schema, versioned by its history_schema table and
// brought up to date by the first station that connects.
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_history.h"

struct pg_conn;

namespace kalvor {

struct HistoryServer {
    std::string url;            // postgresql://USER@HOST:PORT/DB, without a password
    std::string password_file;  // empty: libpq's own ~/.pgpass
    std::string station;        // the name this station's records carry
    bool read_only = false;     // reading only: a station unknown to the server is not added
    // Bounds on every wait for the server, in seconds: the connection (with the login), a lock
    // of the server (another station bringing the schema up to date) and any one statement.
    int connect_timeout_s = 5, lock_timeout_s = 5, statement_timeout_s = 10;
};

// The url as messages may name it: without the password of its user-info and without its
// parameters (?...), whether or not it can be parsed.
std::string url_for_messages(const std::string& url);
// `text` with every piece of `url` that may be a password (the user-info's, a password=
// parameter's, percent-decoded too) replaced by "***".
std::string scrub_url_secrets(std::string text, const std::string& url);

// The password kept in `path`: its first line. Refused unless the file is a regular file of
// this user that nobody else may read.
Result<std::string> read_password_file(const std::string& path);
// The host's name, the default station name.
std::string host_station_name();
// The points of a calibration from their text "reference code;reference code".
std::vector<CalibrationPoint> parse_points_text(const std::string& s);

class PostgresHistory : public ArchiveHistory {
  public:
    // Connects, creates or migrates the schema and registers the station. Refused with the
    // reason: a url that is not one or that holds a password, a password file that is not
    // private, a server that is down or refuses the login, a schema newer than ours.
    static Result<std::unique_ptr<PostgresHistory>> open(const HistoryServer& server);
    ~PostgresHistory() override;
    PostgresHistory(const PostgresHistory&) = delete;
    PostgresHistory& operator=(const PostgresHistory&) = delete;

    // The operations of this station's instruments.
    void add(const HistoryInstrument& inst, const HistoryRecord& r) override;
    Status flush() override;
    Result<std::optional<HistoryRecord>> last(const HistoryInstrument& inst) override;
    Result<std::vector<HistoryRecord>> records(const HistoryInstrument& inst, int64_t from,
                                               int64_t to) override;
    Status add_calibration(const HistoryInstrument& inst, const CalibrationEntry& e) override;
    Result<std::vector<CalibrationEntry>> calibrations(const HistoryInstrument& inst) override;

    // A calibration entry sent from a station's file, where it is row `local_id`: sent twice,
    // it is kept once.
    Status add_calibration(const HistoryInstrument& inst, const CalibrationEntry& e,
                           int64_t local_id);

    // The records and calibrations of instrument `inst` of every station, with the station's
    // name, in time order.
    struct StationRecord {
        std::string station;
        HistoryRecord rec;
    };
    struct StationCalibration {
        std::string station;
        CalibrationEntry entry;
    };
    Result<std::vector<StationRecord>> all_records(const HistoryInstrument& inst, int64_t from,
                                                   int64_t to);
    Result<std::vector<StationCalibration>> all_calibrations(const HistoryInstrument& inst);

    // Whether the connection still stands (false after the server went away).
    bool connected() const;
    static constexpr int kSchemaVersion = 1;
    static constexpr std::size_t kBatch = 1000;

  private:
    PostgresHistory(pg_conn* conn, const HistoryServer& server) : conn_(conn), server_(server) {}
    Status migrate();
    // How long one statement is waited for: a little past the server's own bound, so that a
    // server that answers tells its own reason.
    int stmt_ms() const { return server_.statement_timeout_s * 1000 + 1000; }
    Error failure(const std::string& what) const;
    Result<int64_t> instrument_id(const HistoryInstrument& inst, bool create);

    struct Queued {
        HistoryInstrument inst;
        HistoryRecord rec;
    };
    pg_conn* conn_;
    HistoryServer server_;
    int64_t station_id_ = 0;
    std::vector<Queued> queue_;
};

}  // namespace kalvor
