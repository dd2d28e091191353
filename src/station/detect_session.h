// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Auto-detection as a run of the station core: the port is opened anew with the object's line
// settings, the engine walks the addresses from the selected row, and the run keeps what the
// station holds of an instrument found again, reads a new or changed one and tells each row's
// end (kept, read, reset). The front end only starts it and shows what it is told.
//
// The line is a small interface. The detected panels stay hidden until the object is confirmed:
// the run's requests go out with no panel shown because the engine's command table lets them go
// unwatched, and the engine polls between two reads by itself (the reads ask for fresh tries).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "comm/detect_run.h"
#include "comm/engine_events.h"
#include "model/device_model.h"
#include "station/station_error.h"

namespace kalvor::station {

class StationCore;

class DetectLine {
  public:
    virtual ~DetectLine() = default;
    virtual bool connected() const = 0;
    // Closes the port and opens it again with the object's present line settings.
    virtual void restart_port() = 0;
    // The composition row the engine fills rows from.
    virtual void set_composition_row(int row) = 0;
    virtual void post(int slot, uint8_t command) = 0;
};

class DetectListener {
  public:
    virtual ~DetectListener() = default;
    // The panels of slots first..15 went to their starting places (hidden until confirmed).
    virtual void detect_placed(int first) = 0;
    // The rows were merged: the composition rows first..N changed.
    virtual void detect_merged(const std::vector<DetectRow>& rows) = 0;
    // A read of a new or changed instrument went out; `text` says so.
    virtual void detect_reading(int slot, const std::string& text) = 0;
    // Every row has its end; `text` has a line per row.
    virtual void detect_finished(const std::vector<DetectRow>& rows, const std::string& text) = 0;
};

class DetectSession {
  public:
    DetectSession(DeviceModel& model, DetectLine& line, DetectListener& listener);
    ~DetectSession();

    // Starts a run from `row` (1..15) over the model's composition as the operator has it.
    void start(int row);
    // Ends a run still reading (the window closed or the object was confirmed).
    void stop();
    bool running() const { return run_.running(); }

    // Every engine event. True when the run has a step to take once the engine's step has
    // returned (the engine fills defaults and clears the command after its event): then the
    // owner calls `resume()`.
    bool on_event(const EngineEvent& e);
    void resume();

    const std::vector<DetectRow>& rows() const { return run_.rows(); }

  private:
    void take(DetectStep step);

    DeviceModel& model_;
    DetectLine& line_;
    DetectListener& listener_;
    DetectRun run_;
    DetectStep due_ = DetectStep::None;
};

// The line of a run over the station core whose port is opened at once (kalvorctl, the core's
// tests): a restart that cannot open the port again keeps its error.
class CoreDetectLine : public DetectLine {
  public:
    explicit CoreDetectLine(StationCore& core) : core_(core) {}
    bool connected() const override;
    void restart_port() override;
    void set_composition_row(int row) override;
    void post(int slot, uint8_t command) override;
    // Why the port did not open again, with its kind (none: it did).
    const std::optional<StationError>& port_failure() const { return port_failure_; }

  private:
    StationCore& core_;
    std::optional<StationError> port_failure_;
};

// "Автоопределение: прибор N, чтение настройки…" / "…чтение параметров…".
std::string detect_reading_text(int slot, uint8_t command);

}  // namespace kalvor::station
