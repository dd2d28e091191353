// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The current graph's recording in the station core: the table of samples, the sampling step
// (every 100 ms while connected, as the front end steps it), which instruments' readings are
// fresh enough to be sampled, the autosave to "Текущий график.txt" (written on a thread of its
// own, so the step never waits on the disk) and the write at closing.
//
// The file is the plant's trend history: a recorder that never read it (the start-up stopped
// before the object was loaded, or the file could not be read whole) never writes it.
#include <array>
#include <functional>
#include <future>
#include <optional>
#include <string>

#include "archive/graph_table.h"
#include "comm/engine_events.h"
#include "model/device_model.h"
#include "model/settings_file.h"
#include "station/station_error.h"

namespace kalvor::station {

class GraphRecorder {
  public:
    // `file`: the current-graph file's path; `failed`: told every failure to read or write it.
    GraphRecorder(const DeviceModel& model, std::string file,
                  std::function<void(const StationError&)> failed);
    ~GraphRecorder();
    GraphRecorder(const GraphRecorder&) = delete;
    GraphRecorder& operator=(const GraphRecorder&) = delete;

    // The choices of the program settings file; a file that never held them (all zero) keeps
    // the defaults.
    void use_settings(const ProgramSettings& s);

    const GraphTable& table() const { return table_; }
    const GraphSettings& settings() const { return settings_; }
    bool loaded() const { return loaded_; }
    bool saving() const { return save_.valid(); }
    const std::string& file_path() const { return file_; }

    void set_interval(int seconds) { settings_.interval = seconds; }
    void set_records(int records) { settings_.records = records; }
    // A new autosave period starts from `now` (days).
    void set_autosave(int minutes, double now);

    // Start-up: the time axis from `now`, the file read back, the next autosave time.
    void startup(double now);
    // rdtekgr: the file into the table; false when it could not be read whole.
    bool read_file();
    // wrtekgr: the table into the file (after any autosave still running); nothing when the
    // file was never read.
    void write_file();
    // No samples, the time axis from `now`; the file is not touched.
    void clear(double now);

    // The engine's events and the connection, for the freshness of the readings.
    void on_event(const EngineEvent& e, double now);
    void on_connection(bool connected);
    // The sampling step at `now`; true when a sample was taken.
    bool step(double now);

    // The instruments whose readings are fresh at `now`, bit k for instrument k: answered a
    // poll within the last sampling interval or the last ten seconds, whichever is longer.
    uint16_t fresh(double now) const;

  private:
    void start_autosave();
    void finish_autosave(bool wait);
    void fail(const Status& s) {
        if (!s && failed_) failed_(StationError{ErrorKind::Io, s.error()});
    }

    const DeviceModel& model_;
    std::string file_;
    std::function<void(const StationError&)> failed_;
    GraphTable table_;
    GraphSettings settings_;
    bool loaded_ = false;
    bool connected_ = false;
    bool poll_cycle_ = false;
    // When each instrument's last good poll answer came (days; 0: none since connecting).
    std::array<double, 16> answered_{};
    std::future<Status> save_;
    bool resave_ = false;
};

}  // namespace kalvor::station
