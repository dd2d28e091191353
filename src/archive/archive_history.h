// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The history: every archive record harvested from an instrument, kept once, and every set of
// calibration coefficients written to one. This is what the engine and the front ends need of
// it; where it is kept (an SQLite file of the station, a plant's server) is behind it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/inst_clock.h"
#include "model/result.h"

namespace kalvor {

// An instrument as the history knows it: its address on the line and its data folder as the
// object file writes it (two objects on one station keep apart by their folders).
struct HistoryInstrument {
    int address = 0;
    std::string data_dir;
    bool operator==(const HistoryInstrument&) const = default;
};

// One archive record: its time as minutes since 2000-01-01 00:00 of the instrument's (local)
// clock, its number in the instrument's archive and its values, one per sensor.
struct HistoryRecord {
    int64_t minute = 0;
    int record = 0;
    std::vector<float> values;
    bool operator==(const HistoryRecord&) const = default;
};

// One transfer of calibration coefficients to an instrument's sensor.
struct CalibrationCoefficients {
    double a0 = 0, inv_a1 = 0, a2x1e4 = 0;
    bool operator==(const CalibrationCoefficients&) const = default;
};
struct CalibrationPoint {
    double reference = 0;  // the value the point stands for (a buffer's pH, a temperature)
    double code = 0;       // the code the sensor gave for it
    bool operator==(const CalibrationPoint&) const = default;
};
struct CalibrationEntry {
    int64_t minute = 0;  // when the coefficients were sent (the PC clock)
    int sensor = 0;      // 1..8
    std::vector<CalibrationPoint> points;
    CalibrationCoefficients before, after;
    std::string host;  // the station that sent them
    bool operator==(const CalibrationEntry&) const = default;
};

class ArchiveHistory {
  public:
    virtual ~ArchiveHistory() = default;
    // Queues a record; queued records are written at flush, or every 1000 records, in one
    // transaction. A record whose instrument and time the history holds already is kept as it
    // was.
    virtual void add(const HistoryInstrument& inst, const HistoryRecord& r) = 0;
    // Writes what is queued, or hands it to the history's writer. A write that failed is
    // returned as the reason (a history that keeps refused batches to try them again says
    // so in its reason).
    virtual Status flush() = 0;
    // The record of the instrument with the latest time, if any.
    virtual Result<std::optional<HistoryRecord>> last(const HistoryInstrument& inst) = 0;
    // Where a read of new records starts: the record just before the oldest one of the
    // archive's present fill that the history lacks (its number and time; values left out),
    // or nothing when the fill's first record is lacking or nothing is held. A history with
    // every record of the fill answers its newest.
    virtual Result<std::optional<HistoryRecord>> resume_point(const HistoryInstrument& inst) {
        return last(inst);
    }
    // The instrument's records with from <= minute <= to, in time order.
    virtual Result<std::vector<HistoryRecord>> records(const HistoryInstrument& inst, int64_t from,
                                                       int64_t to) = 0;
    virtual Status add_calibration(const HistoryInstrument& inst, const CalibrationEntry& e) = 0;
    virtual Result<std::vector<CalibrationEntry>> calibrations(const HistoryInstrument& inst) = 0;
};

// The years a time of the history and a date of a command may name.
constexpr int kFirstYear = 1900, kLastYear = 2099;
// Whether `minute` falls in those years (a stored time outside them is a damaged row).
bool minute_in_range(int64_t minute);

// Minutes since 2000-01-01 00:00 of a calendar date and time (seconds dropped), and back.
// minute_civil of a minute outside the years above gives the nearest end of them.
int64_t civil_minute(const CivilTime& t);
CivilTime minute_civil(int64_t minute);
// The minute of an instrument's time stamp.
int64_t stamp_minute(InstStamp s);
// "2024-03-05T14:30:00+03:00": the minute in ISO 8601 with the offset local time had then.
std::string minute_iso(int64_t minute);
// The one reading of a date on a command line: "YYYY-MM-DD", "YYYY-MM-DDTHH:MM" or
// "YYYY-MM-DDTHH:MM:SS" (the seconds dropped), every field its exact count of digits, a date
// of the calendar in the years 1900..2099 and a time of the day; nothing when it is not one.
// A date alone is its 00:00.
std::optional<int64_t> parse_iso_minute(const std::string& text);
// The same without a time: "YYYY-MM-DD" alone.
std::optional<int64_t> parse_iso_day(const std::string& text);

}  // namespace kalvor
