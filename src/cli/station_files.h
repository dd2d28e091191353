#pragma once
// What every line command loads first (installation settings, device types, the object, the
// port the object names) and the loop that steps the engine for a console.
#include <functional>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "comm/command_engine.h"
#include "comm/serial_port.h"
#include "model/device_model.h"
#include "model/install_settings.h"
#include "model/result.h"
#include "mqtt/mqtt_publisher.h"

namespace kalvor::cli {

struct Station {
    DeviceModel model;
    InstallSettings install;
    std::string start_dir;
    // The decoded traffic log (--trace FILE, or kalvor.ini's trace_file); empty: none.
    std::string trace_file;
    std::size_t trace_limit = 0;  // bytes at which it rotates
};

// Loads kalvor.ini (start folder, then beside the program), applies --port overrides, reads
// --types and --object. Returns an exit code: 0 when loaded.
int load_station(const Args& a, Station& st);

// Paces the engine as kalvor.ini's [line] quiet_ms says, at the object's line speed.
void pace_engine(Engine& e, const Station& st);

// A console front end of the engine: keeps the status line's text, prints the modem's log
// and messages on stderr, and hands every event to `handle`.
class ConsoleListener : public EngineListener {
  public:
    std::string status;             // what the station's status line would show
    std::string dial_failed;        // the modem's words when it refused the call
    MqttPublisher* mqtt = nullptr;  // publishes every event when set; its notices go to stderr
    void on_event(const EngineEvent& e) final;

  protected:
    virtual void handle(const EngineEvent&) {}
};

// How a run of the engine ended.
enum class RunEnd { Done, TimedOut, Interrupted, PortLost };

// Steps the engine every `tick_ms` (a few milliseconds on a paced line) until `until` says so,
// SIGINT/SIGTERM arrives (noticed within 50 ms, however long the tick), the port's device
// disappears, or `timeout_s` passes (0: no limit).
RunEnd run_engine(Engine& e, int tick_ms, double timeout_s, const std::function<bool()>& until);

// The exit code of a run that did not end as it should, with its message on stderr; 0 for Done.
int run_failure(RunEnd end, const std::string& what);

// Disconnects and lets the modem dialogue hang up (at once on a direct line).
void hang_up(Engine& e, int tick_ms);

// Connects and waits for the line (the modem dialogue may take a while); false with a message
// when it does not come up: at once when the modem refuses the call, after hanging up.
bool connect_line(Engine& e, const ConsoleListener& ui, int tick_ms);

// Opens the object's port through the port map; the message names the device behind it. With
// a trace file the port's traffic is written there.
Result<std::unique_ptr<SerialPort>> open_station_port(const Station& st);

// After the port was lost (a serial server dropped the connection, an adapter was pulled out):
// closes it, opens it again every second until it opens (each new failure is said once on
// stderr) and connects the line. False when `timeout_s` passes (0: no limit), on SIGINT or
// SIGTERM, or when the line does not come up.
bool reopen_line(Engine& e, const ConsoleListener& ui, const Station& st,
                 std::unique_ptr<SerialPort>& port, int tick_ms, double timeout_s);

}  // namespace kalvor::cli
