// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command engine: the only code that talks to the instruments. One tick every 100 ms
// reads what arrived, checks and decodes awaited answers, and after a quiet second sends the
// posted command or the next poll. Front ends post commands with `post`, tell the engine what
// the operator is watching, and learn every outcome as an event.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/archive_history.h"
#include "archive/archive_store.h"
#include "comm/engine_events.h"
#include "comm/frame.h"
#include "comm/instrument_cmds.h"
#include "comm/line_buffer.h"
#include "comm/line_pace.h"
#include "comm/modem_dialogue.h"
#include "comm/serial_port.h"
#include "model/device_model.h"
#include "model/inst_clock.h"

namespace kalvor {

constexpr std::size_t kParamWriteBlock = 120;
// A step this long after the one before means the engine was held up (a stopped or starved
// process): what it reads then may have waited on the port.
constexpr int64_t kHeldUpMs = 250;

class Engine {
  public:
    Engine(DeviceModel& model, EngineListener& listener, const Clock& clock = system_clock());

    // ---- the line ----
    // The port; may be null (nothing is read, written bytes are lost). Not owned.
    void set_port(SerialPort* port);
    SerialPort* port() const { return port_; }
    // Where the raw copy of the last settings answer goes.
    void set_cf_bin_path(std::string path) { cf_bin_path_ = std::move(path); }
    // The silence before each request and the line speed. With the default second the engine
    // counts ticks; with less it counts milliseconds of `monotonic_ms` (default: the steady
    // clock) and wants to be stepped every step_ms().
    void set_pace(LinePace p) { pace_ = p; }
    const LinePace& pace() const { return pace_; }
    void set_monotonic(std::function<int64_t()> ms) { monotonic_ms_ = std::move(ms); }
    // The wall clock readings are dated by (default: the system's, in milliseconds since the
    // epoch); the ports' arrival stamps are of this clock.
    void set_wall_clock(std::function<int64_t()> ms) { wall_ms_ = std::move(ms); }
    // How far apart the front end steps the engine: `tick_ms` while silence is counted in
    // ticks or the modem dialogue runs, a few milliseconds while the line is paced.
    int step_ms(int tick_ms) const {
        return pace_.paced() && !modem_timer_ ? std::min(tick_ms, pace_step_ms(pace_.quiet_ms))
                                              : tick_ms;
    }

    // ---- what the operator is watching, pushed by the front end ----
    // Writes to instruments (configuration, parameters, clock, erase) go out only in service
    // mode.
    void set_service_mode(bool on) { service_ = on; }
    // Shown panels are polled; with none shown only the commands the table lets go unwatched
    // are sent.
    void set_panel_shown(int slot, bool shown);
    // The archive manager: while it is shown, the clock of its selected instrument is read
    // after every good poll.
    void set_archive_watch(bool shown, int selected);
    // Calibration window 1 or 2: shown, and the channel 0..7 it watches (-1: none).
    void set_calibration_watch(int window, bool shown, int channel);
    // The instrument the calibration windows are open for.
    void set_calibration_instrument(int slot) { clb_instrument_ = slot; }
    // The composition row selected in the object window; auto-detection fills slots from it.
    void set_composition_row(int row) { comp_row_ = row; }

    // ---- commands ----
    // Posts a command for an instrument; it goes out when the line has been quiet for a second,
    // even with no panel shown when the command table lets it go unwatched. Its tries are
    // counted on the counter the polls share (after a poll when the table asks for fresh
    // tries and a command was counted last).
    void post(int instrument, uint8_t command);
    // The parameter block a parameter write will carry (at most 120 bytes kept).
    void set_param_write_block(const std::vector<uint8_t>& block);
    // The archive store that receives archive records and the windows it asks. Not owned.
    void set_archive(ArchiveStore* store, ArchiveWindows* windows);
    // The history that keeps every record received (null: none). Not owned. A failure to
    // write it is told once (a FileError event) and stops nothing.
    void set_history(ArchiveHistory* history);
    // "Принять": clear the store and ask the instrument for its archive. With `new_only`
    // ("Принять новые") the stream starts at the number of the newest record the history holds
    // of the instrument; when that record arrives with another time (the archive was erased or
    // wrapped round) the read starts again from record 1.
    void start_archive_read(int slot, bool new_only = false);
    // A receive-all run over `slots` in the archive manager's order; the store's receive-all
    // flags say whether each archive is saved.
    void start_archive_run(const std::vector<int>& slots, bool new_only = false);
    // "Удалить" (after the operator confirmed): clear the store and post the erase.
    void start_archive_erase(int slot);
    // The next instrument of a receive-all run, or the end of the run after its last one.
    void archive_next_instrument();
    // Drops the pending and the awaited command and what is left of a receive-all run (the
    // archive manager closing, or a list entry loaded while a transfer runs).
    void cancel_commands();

    void connect();
    void disconnect();
    // Modem window buttons.
    void modem_redial();
    void modem_hang_up();

    // One step of the engine timer.
    void tick();
    // One step of the modem timer.
    void modem_tick();
    // One step of whichever timer runs.
    void step() {
        if (modem_timer_)
            modem_tick();
        else if (engine_timer_)
            tick();
    }

    // ---- what front ends read ----
    bool connected() const { return connected_; }
    bool service_mode() const { return service_; }
    bool engine_timer_on() const { return engine_timer_; }
    bool modem_timer_on() const { return modem_timer_; }
    // No posted command waits and no answer is awaited.
    bool idle() const { return pending_ == 0 && awaited_ == 0; }
    uint8_t pending() const { return pending_; }
    uint8_t awaited() const { return awaited_; }
    // The instrument the last posted command addresses (auto-detection walks it up).
    int target() const { return target_; }
    // Tries of the current request so far.
    int retries() const { return retry_; }
    // Ticks since the last byte arrived (tenths of the quiet time on a paced line).
    int quiet_ticks() const { return line_.idle; }
    // Whether the front end said panel `slot` is shown.
    bool panel_shown(int slot) const { return shown(slot); }
    // Bytes received and not yet taken.
    int received_bytes() const { return line_.count; }
    // Bytes dropped because no request awaited them when they came (ev::LateBytes).
    uint64_t late_bytes() const { return late_bytes_; }
    // The line runs through a network: what ends an answer and how long an answer is waited
    // for come from what the network shows (see NetTiming).
    bool network_line() const;
    const NetTiming& net_timing() const { return net_; }
    // A settings answer has been decoded since the engine was made.
    bool settings_received() const { return settings_received_; }
    ModemState modem_state() const { return modem_.state(); }
    // What panel `slot` (1..15) shows.
    const PanelState& panel(int slot) const { return panels_[slot]; }

  private:
    enum class Flow { Continue, End };
    enum class Answer { Incomplete, Rejected, Good };

    // The frame check of every awaited answer. Damaged frames and good frames of another
    // command or too short are reported with `damaged` / `wrong` unless those are empty; a
    // good frame empties the receive buffer, whatever followed it.
    Answer check_answer(uint8_t cmd, std::size_t min_length, FrameCheck& f,
                        std::optional<EngineEvent> damaged = ev::Damaged{},
                        std::optional<EngineEvent> wrong = ev::WrongCommand{});

    void emit(EngineEvent e) { listener_.on_event(e); }
    int nsens_of(int slot) const;
    const Ttip& type_of(int slot) const;
    bool shown(int slot) const { return slot >= 1 && slot <= kSlots && shown_[slot]; }
    bool writes_allowed(uint8_t cmd) const;

    Flow handle_answers();
    Flow handle_poll();
    Flow handle_block_read(uint8_t cmd);
    Flow handle_clock();
    Flow handle_code_d();
    void handle_autodetect();
    Flow handle_archive();
    Flow handle_archive_count();
    void archive_finish();
    void archive_bad_record() { archive_retry(ev::ArchiveTrouble::Damaged); }
    // The read of this instrument ended before its archive was whole.
    void archive_failed();
    void archive_end_run();
    // The history's part of an archive read.
    HistoryInstrument history_key(int slot) const;
    void history_start(int slot);
    // False when the first record of a new-only stream is not the one the history holds last:
    // the stream is stopped and the read starts again from record 1.
    bool history_check_first(int64_t minute);
    // A record that passed its block sum but cannot be what the archive holds at this place
    // (a time before the record ahead of it, a year or value no instrument writes, another
    // number than the one asked for from an instrument that numbers its records) is asked
    // again; the same bytes a second time are the archive's own and are taken.
    bool archive_plausible(const uint8_t* rec, int nsens, int64_t minute);
    void history_flush();
    void history_failed(const std::string& why);
    // Empties the store and tells the gauges and the record list.
    void archive_clear();
    void handle_ack();
    void send_step();
    void send_pending();
    // A poll before the pending command, which asks for fresh tries; false when none went.
    bool poll_before_pending();
    void poll_schedule();
    void send_poll();
    void write(const std::vector<uint8_t>& frame);
    // The line is quiet from now on (a request goes out, an acknowledgement came).
    void restart_quiet();
    // Drops and counts bytes no request awaits: `n` just read behind the bytes held, or
    // whatever waits on the port before a request goes out.
    void drop_late(std::size_t n);
    void drain_port();
    // The silence a paced line needs before it gives up what it holds or awaits: the quiet
    // time, and on a network line at least the gap that ends an answer (bytes held) or the wait
    // for an answer's first byte (none yet).
    int64_t effective_quiet_ms() const;
    // Something came since the archive request, or its silence has lasted long enough to
    // give it up.
    bool heard_or_waited() const;
    // The archive stream met `trouble`: count it and ask again from the record expected.
    void archive_retry(ev::ArchiveTrouble trouble);
    // Enough silence for the next request.
    bool quiet_enough() const;
    // The engine was held up while a poll was awaited and has just read `n` bytes: true when
    // they came (or, with no arrival stamp from the port, may have come) after the moment the
    // poll would have been given up. Its value is then of an unknown time.
    bool held_up_poll_late(bool stamped) const;
    void start_engine();
    void set_timers(bool engine_on, bool modem_on);

    DeviceModel& m_;
    EngineListener& listener_;
    const Clock& clock_;
    SerialPort* port_ = nullptr;
    ArchiveStore* archive_ = nullptr;
    ArchiveWindows* archive_windows_ = nullptr;
    ArchiveWindows no_archive_windows_;
    ArchiveHistory* history_ = nullptr;
    bool history_told_ = false;            // a failure of the history was told already
    bool archive_new_ = false;             // the current read or run asks only for new records
    std::optional<int64_t> first_minute_;  // the time the first record of the stream must have
    std::string cf_bin_path_ = "cf.bin";

    // What the operator is watching.
    bool service_ = false;
    OneBased<bool, kSlots> shown_{};
    bool archive_shown_ = false;
    int archive_selected_ = 1;
    bool clb_shown_[3] = {};
    int clb_channel_[3] = {-1, -1, -1};
    int clb_instrument_ = 1;
    int comp_row_ = 1;
    std::vector<int> archive_queue_;  // instruments left in a receive-all run

    // The conversation.
    uint8_t pending_ = 0;  // command posted and not yet done
    uint8_t awaited_ = 0;  // command whose answer is awaited
    uint8_t target_ = 1;   // instrument of the posted command
    uint8_t awaited_inst_ = 1;
    uint8_t poll_pos_ = 0;  // instrument polled last
    uint8_t retry_ = 0;
    bool command_counted_ = false;  // the try counter holds a command's tries (no poll since)
    bool poll_first_ = false;       // the pending command waits for a poll
    uint8_t count_tries_ = 0;       // archive count requests of the current read
    bool connected_ = false;
    bool settings_received_ = false;
    uint8_t coded_toggle_ = 0;  // alternates code-D reads between calibration windows 1 and 2
    LineBuffer line_;
    std::vector<uint8_t> param_write_block_;
    OneBased<PanelState, kSlots> panels_;
    ModemDialogue modem_;
    bool engine_timer_ = true;
    bool modem_timer_ = false;
    bool lost_reported_ = false;

    LinePace pace_;
    std::function<int64_t()> monotonic_ms_;
    std::function<int64_t()> wall_ms_;
    int64_t now_ms_ = 0;          // the time of this step on a paced line
    int64_t now_wall_ms_ = 0;     // the same moment on the wall clock
    int64_t wall_offset_ms_ = 0;  // wall clock minus monotonic clock at the last wall reading
    bool wall_offset_known_ = false;
    int64_t quiet_since_ms_ = 0;  // the last byte received, or the end of the last request
    int64_t request_end_ms_ = 0;  // the end of the last request on the wire
    bool heard_ = true;           // a byte came after the last request
    int64_t silent_end_ms_ = INT64_MIN / 2;  // the end of the last request that met silence

    // When the answer being taken arrived. Bytes read after the engine was held up (a stopped
    // or starved process) came at some moment since the step before; they cannot have come
    // before their request was on the wire and carried.
    int64_t prev_step_ms_ = 0;
    int64_t last_rx_ms_ = 0;         // the step that last received bytes
    int64_t arrived_ms_ = 0;         // estimated arrival of the bytes that completed the answer
    bool rx_since_request_ = false;  // a byte came since the last request was written
    bool answer_whole_ = false;  // a damaged answer to the last request came whole and was dropped
    NetTiming net_;
    uint64_t late_bytes_ = 0;
    bool marker_may_follow_ = false;  // a finished stream's end marker may still come
    bool unsettled_ = false;  // a stream was stopped, or late bytes came, since the last request
    // The archive stream's troubles since its last good record, and whether bytes held were
    // dropped as a partial answer (a stream cut off inside a record).
    int arc_row_ = 0;
    int arc_silent_row_ = 0;
    bool partial_dropped_ = false;
    std::optional<int64_t> arc_last_minute_;  // the time of the last record taken in this read
    std::vector<uint8_t> arc_suspect_;        // a record asked again as implausible
    int32_t arc_suspect_record_ = 0;          // ... and its number
    // The last record taken carried its own number in its first two bytes (which the block sum
    // does not cover): the instrument numbers its records, and the next one must carry its own.
    bool arc_numbered_ = false;
};

// Data folder that auto-detection gives instrument `address`, relative to the start folder.
std::string autodetect_data_dir(int address);

}  // namespace kalvor
