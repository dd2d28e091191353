// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every line command loads first (installation settings, device types, the object) and
// the console loop that steps the station core, the same core the station's windows use.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "model/device_model.h"
#include "model/install_settings.h"
#include "model/result.h"
#include "station/station_core.h"
#include "station/station_object.h"

namespace kalvor::cli {

// Loads kalvor.ini (the object's folder, then the usual places), applies --port overrides,
// reads --types and --object, with kalvorctl's messages on stderr. Returns an exit code: 0 when
// loaded.
int load_station(const Args& a, station::StationObject& st);

// The station core over the loaded files, wired as every line command wants it: the object's
// port with the trace of --trace or kalvor.ini; history and publishing as `setup` leaves them.
station::CoreSetup core_setup(station::StationObject& st, const Args& a, bool service_mode);

// A console front end of the station core: keeps the status line's text, prints the modem's
// log and the messages on stderr, and hands every event to `handle`.
class ConsoleListener : public station::CoreListener {
  public:
    std::string status;                         // what the station's status line would show
    std::optional<ev::DialFailed> dial_failed;  // the modem's refusal of the call
    void on_event(const EngineEvent& e) final;
    void on_notice(const station::Notice& n) final;

  protected:
    virtual void handle(const EngineEvent&) {}
};

// How a run of the engine ended.
enum class RunEnd { Done, TimedOut, Interrupted, PortLost };

// Steps the core every `tick_ms` (a few milliseconds on a paced line) until `until` says so,
// SIGINT/SIGTERM arrives (noticed within 50 ms, however long the tick), the port's device
// disappears, or `timeout_s` passes (0: no limit). Queued broker messages are handed over at
// every step.
RunEnd run_engine(station::StationCore& c, int tick_ms, double timeout_s,
                  const std::function<bool()>& until);

// The exit code of a run that did not end as it should, with its message on stderr; 0 for Done.
int run_failure(RunEnd end, const std::string& what);

// Disconnects and lets the modem dialogue hang up (at once on a direct line).
void hang_up(station::StationCore& c, int tick_ms);

// Connects and waits for the line (the modem dialogue may take a while); false with a message
// when it does not come up: at once when the modem refuses the call, after hanging up.
bool connect_line(station::StationCore& c, const ConsoleListener& ui, int tick_ms);

// Opens the object's port through the port map; the message names the device behind it.
Status open_station_port(station::StationCore& c, const station::StationObject& st);

// After the port was lost (a serial server dropped the connection, an adapter was pulled out):
// closes it, opens it again every second until it opens (each new kind of failure is said
// once on stderr) and connects the line. False when `timeout_s` passes (0: no limit), on SIGINT or
// SIGTERM, or when the line does not come up.
bool reopen_line(station::StationCore& c, const ConsoleListener& ui,
                 const station::StationObject& st, int tick_ms, double timeout_s);

}  // namespace kalvor::cli
