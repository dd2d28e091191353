// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The station's line and archives, written once for both front ends: the command engine and
// its port (a device, a network server opened in the background, a modem), the pacing, the
// traffic trace, the line health and reading watch, the archive store and its runs, the
// history and the publishing to a broker. The station's controller steps it from a timer,
// kalvorctl from its console loop; both hear the same events and the same texts.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_store.h"
#include "comm/background_open.h"
#include "comm/command_engine.h"
#include "comm/line_health.h"
#include "comm/poll_watch.h"
#include "comm/reading_watch.h"
#include "history/station_history.h"
#include "model/device_model.h"
#include "model/inst_clock.h"
#include "model/install_settings.h"
#include "model/result.h"
#include "mqtt/mqtt_publisher.h"
#include "station/archive_run.h"
#include "station/history_query.h"
#include "station/station_error.h"

namespace kalvor::station {

// What the core works on. The model, settings, clock and object file path belong to whoever
// holds the object and outlive the core.
struct CoreSetup {
    DeviceModel* model = nullptr;
    const InstallSettings* install = nullptr;
    const Clock* clock = nullptr;
    std::string start_dir = ".";
    // Where relative data folders are taken from when it is not the current folder (empty:
    // they stay relative, as the object file writes them).
    std::string object_folder;
    const std::string* object_file =
        nullptr;  // archives that cannot reach their folder go beside it
    bool service_mode = false;
    // The traffic trace (empty: none) and the size at which it rotates.
    std::string trace_file;
    std::size_t trace_limit = 0;
    bool with_history = true;        // keep every record received in kalvor.ini's [history]
    bool history_read_only = false;  // only read the history: never create a missing one
    bool with_mqtt = true;           // publish as kalvor.ini's [mqtt] says
    std::string mqtt_suffix;         // appended to the broker client id ("ctl" for kalvorctl)
    bool publish_records = false;    // every archive record received is published too
    // The instrument a saving run receives is watched (polled) while it is received, as a
    // panel of it would be (kalvorctl, which has no panels).
    bool watch_run_focus = false;
    // Hears, from another thread, of a history server that does not answer.
    std::function<void(const std::string&)> history_log;
};

// A text for the operator: the status line, or a message that must be acknowledged.
struct Notice {
    enum class Kind { Status, Message };
    Kind kind = Kind::Status;
    std::string text;
    bool log = false;  // also for the program's log (the broker's troubles)
    // The kind of the line's failure the text tells (a port that did not open, a port lost, a
    // call the modem could not make, a connection on no port); none for other news. A failure
    // told by both a status text and a message carries its kind on the message only.
    std::optional<ErrorKind> failure = std::nullopt;
    // How the status line weighs a status text (a window's own text is an outcome).
    News news = News::Outcome;
};

// The kind of the line's failure an engine event tells: a lost port, a call the modem could
// not make; none for every other event.
std::optional<ErrorKind> line_failure(const EngineEvent& e);

class CoreListener {
  public:
    virtual ~CoreListener() = default;
    // Every engine event, after the core has taken it (store, health, watches, history).
    virtual void on_event(const EngineEvent&) {}
    virtual void on_notice(const Notice&) {}
};

class StationCore : private EngineListener, private ArchiveWindows {
  public:
    StationCore(CoreSetup setup, CoreListener& listener);
    ~StationCore() override;
    StationCore(const StationCore&) = delete;
    StationCore& operator=(const StationCore&) = delete;

    // Texts of the start (a history or broker that could not start), for the front end to
    // tell once it is ready.
    std::vector<Notice> take_start_notices() { return std::move(start_notices_); }

    // ---- the line ----
    // Opens the object's port and waits for it (a network server too). The error is the one
    // the operator reads, with its kind (NotFound, Busy, Forbidden, Refused, NoAnswer ...).
    Status open_port();
    // Opens a local port at once; a network port on a worker thread, which calls `ready` (on
    // its own thread) when done: the front end then calls take_opened_port() on its own. A
    // failure is told as a message with its kind.
    void open_port_in_background(std::function<void()> ready);
    void take_opened_port();
    void close_port();
    // Forgets a network open in progress; the port it may still open is closed by its worker.
    void cancel_opening();
    // An open (or opening) port is closed and opened again.
    void reopen_port(std::function<void()> ready);
    // "Соединение": a lost or failed network port is opened again first; a port that is not
    // open is opened (an object without instruments has none).
    void connect_line(std::function<void()> ready);
    void disconnect_line();
    void modem_redial() { engine_->modem_redial(); }
    void modem_hang_up() { engine_->modem_hang_up(); }
    // An event taken as if the engine had told it (tests and tools that play the engine).
    void take_event(const EngineEvent& e) { on_event(e); }
    // One step of the engine; the front end steps again after step_ms(tick_ms).
    void step() { engine_->step(); }
    int step_ms(int tick_ms) const { return engine_->step_ms(tick_ms); }
    // Whether the engine wants steps at all (off once the line is down and the modem idle).
    bool wants_steps() const { return engine_->engine_timer_on() || engine_->modem_timer_on(); }

    bool port_open() const { return port_ && port_->is_open(); }
    bool port_lost() const { return port_ && port_->lost(); }
    bool connecting() const { return opening_ != nullptr; }
    bool connected() const { return engine_->connected(); }
    const Engine& engine() const { return *engine_; }
    SerialPort* port() const { return port_.get(); }
    const LineHealth& line_health() const { return health_; }
    void reset_line_health() { health_.reset(); }
    const ReadingWatch& readings() const { return readings_; }
    // What the status line says now.
    const std::string& status() const { return status_; }
    void set_status(const std::string& text);

    // ---- commands and what the operator watches ----
    void post(int slot, int command) { engine_->post(slot, static_cast<uint8_t>(command)); }
    void set_param_write_block(const std::vector<uint8_t>& b) { engine_->set_param_write_block(b); }
    void cancel_commands();
    void set_panel_shown(int slot, bool shown) { engine_->set_panel_shown(slot, shown); }
    void set_archive_watch(bool shown, int selected) {
        engine_->set_archive_watch(shown, selected);
    }
    void set_calibration_watch(int w, bool shown, int ch) {
        engine_->set_calibration_watch(w, shown, ch);
    }
    void set_calibration_instrument(int slot) { engine_->set_calibration_instrument(slot); }
    void set_composition_row(int row) { engine_->set_composition_row(row); }
    void set_cf_bin_path(std::string path) { engine_->set_cf_bin_path(std::move(path)); }

    // ---- archives ----
    const ArchiveStore& archive() const { return store_; }
    const ArchiveRun& archive_run() const { return run_; }
    // Where the store asks the operator (create a folder, replace a file) and warns; null:
    // nobody is asked and every question is answered no.
    void set_archive_questions(ArchiveWindows* w) { questions_ = w; }
    ArchiveWindows& archive_questions() { return *this; }
    // "Принять" (`new_only`: "Принять новые"): one instrument into the store, not saved.
    void receive_archive(int slot, bool new_only);
    // "Принять всё", kalvorctl archive: the instruments of `slots` in turn, each archive saved
    // into its data folder as it comes; the instrument being received is watched, so that the
    // engine talks to it.
    void receive_archives(const std::vector<int>& slots, bool new_only);
    // The data folders of a run asked for together first (the station's "Принять всё"); false
    // when one is missing and was not made.
    bool prepare_folders(const std::vector<int>& slots);
    // "Удалить" (confirmed by the operator).
    void erase_archive(int slot);
    // The running transfer stops and the store takes no more records (the manager closes, a
    // file is loaded).
    void stop_archives();
    // The record list is emptied / loses line `row`.
    void clear_records();
    void delete_record(int row);
    // arload: `file` of `slot`'s data folder into the store; false (no error) when the
    // operator declined, an error when the file could not be read.
    Result<bool> load_archive(int slot, const std::string& file);
    // Writes the record list to `path`.
    Status save_archive(const std::string& path) const;
    // Checks `slot`'s data folder, offering to create it.
    bool check_folder(int slot);
    // Today's archive file of `slot`, and today's list (names and slots).
    std::string today_path(int slot) const;

    // ---- history and publishing ----
    ArchiveHistory* history() { return history_.history.get(); }
    const ArchiveHistory* history() const { return history_.history.get(); }
    // Why the history asked for could not be opened (empty: it is kept, or off).
    const std::string& history_error() const { return history_.error; }
    // The chart's and the report's questions to the history, on the station's clock.
    const HistoryQuery& history_query() const { return query_; }
    // Appends to the history a calibration entry for each sensor of `slot` whose coefficients
    // differ from `before`; a failure is told once and stops nothing.
    void record_coefficients(int slot, const Tslot& before, bool with_points);
    const MqttPublisher* publisher() const { return mqtt_.get(); }
    // Publishing was asked for and could not start.
    bool publishing_failed() const { return mqtt_failed_; }
    // Hands queued messages to the broker and tells what the broker did.
    void service_publishing();
    // The publisher, for the front end that waits for the broker at its end.
    std::unique_ptr<MqttPublisher> release_publisher() { return std::move(mqtt_); }

  private:
    void on_event(const EngineEvent& e) override;
    bool ask_yes_no(const std::string& q) override;
    void warn(const std::string& t) override;
    void tell(Notice n);
    void tell(Notice::Kind kind, const std::string& text, bool log = false);
    void tell_failure(Notice::Kind kind, const Error& e);
    // The status line stops saying that a network port is being opened.
    void end_opening_text();
    void use_port(BackgroundOpen::Opened r);
    bool net_port() const;
    // The instrument being received counts as shown while a saving run goes on.
    void watch_focus();

    CoreSetup s_;
    DeviceModel& m_;
    CoreListener& listener_;
    ArchiveStore store_;
    ArchiveRun run_;
    ArchiveWindows* questions_ = nullptr;
    StationHistory history_;
    HistoryQuery query_;
    bool history_told_ = false;
    std::unique_ptr<SerialPort> port_;
    std::unique_ptr<Engine> engine_;
    std::shared_ptr<BackgroundOpen> opening_;
    std::function<void()> ready_;
    bool opening_shown_ = false;  // the status line says that a network port is being opened
    bool connect_when_open_ = false;
    PollWatch poll_watch_;
    LineHealth health_;
    ReadingWatch readings_;
    std::string status_;
    std::unique_ptr<MqttPublisher> mqtt_;
    bool mqtt_failed_ = false;
    bool mqtt_connected_ever_ = false;
    std::vector<Notice> start_notices_;
    int watched_ = 0;  // the instrument shown for the run only (0: none)
};

}  // namespace kalvor::station
