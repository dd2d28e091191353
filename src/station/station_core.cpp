// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/station_core.h"

#include <unistd.h>

#include <utility>

#include "comm/com_port.h"
#include "comm/line_trace.h"
#include "comm/net_port.h"

namespace kalvor::station {

StationCore::StationCore(CoreSetup setup, CoreListener& listener)
    : s_(std::move(setup)),
      m_(*s_.model),
      listener_(listener),
      query_(m_, *s_.clock),
      health_(*s_.clock) {
    // A fresh store; the archive files are named by today's date.
    store_.receive_all = false;
    // Until receive_archives starts a multi-instrument run, the store neither receives all nor
    // autosaves; stop_archives restores this state.
    store_.autosave_off = true;
    store_.drive_root = s_.install->drive_root;
    store_.object_file = s_.object_file;
    store_.object_folder = s_.object_folder;
    store_.default_name = archive_file_name(s_.clock->now());
    // The engine is given the core as its EngineListener, so the engine's events arrive in
    // on_event.
    EngineListener& self = *this;
    engine_ = std::make_unique<Engine>(m_, self, *s_.clock);
    engine_->set_archive(&store_, this);
    engine_->set_service_mode(s_.service_mode);
    if (s_.with_history) {
        history_ =
            open_station_history(*s_.install, s_.start_dir, s_.history_log, s_.history_read_only);
        engine_->set_history(history_.history.get());
        query_.set_history(history_.history.get());
        if (!history_.error.empty()) {
            // Marking the history as already told keeps record_coefficients from raising a second
            // history message later.
            history_told_ = true;
            // Notices raised while constructing are kept in start_notices_ instead of going to the
            // listener here.
            start_notices_.push_back(
                {Notice::Kind::Message,
                 history_.error + ". Архив принимается и сохраняется в файлы как обычно."});
        }
    }
    const MqttSettings& ms = s_.install->mqtt;
    if (s_.with_mqtt && ms.enabled()) {
        auto p = MqttPublisher::start(ms, m_, mqtt_client_id(ms, s_.mqtt_suffix));
        // When the publisher fails to start, mqtt_ stays empty, so on_event and service_publishing
        // skip publishing; mqtt_failed_ keeps the fact.
        if (p) {
            mqtt_ = std::move(*p);
            mqtt_->set_archive(&store_, s_.publish_records);
        } else {
            mqtt_failed_ = true;
            start_notices_.push_back(
                {Notice::Kind::Message, p.error() + "; показания не публикуются"});
        }
    }
}

StationCore::~StationCore() {
    // A worker still connecting must not call back into a destroyed core.
    cancel_opening();
    // The engine must not outlive the port it writes to.
    engine_->set_port(nullptr);
}

void StationCore::tell(Notice n) {
    // Only a Status notice replaces status_ and clears opening_shown_, so end_opening_text never
    // blanks a status that has already replaced the connecting text.
    if (n.kind == Notice::Kind::Status) {
        status_ = n.text;
        opening_shown_ = false;
    }
    listener_.on_notice(n);
}

void StationCore::tell(Notice::Kind kind, const std::string& text, bool log) {
    tell(Notice{kind, text, log, std::nullopt});
}

void StationCore::tell_failure(Notice::Kind kind, const Error& e) {
    tell(Notice{kind, e.message, false, e.kind});
}

void StationCore::set_status(const std::string& text) {
    tell(Notice::Kind::Status, text);
}

void StationCore::end_opening_text() {
    if (opening_shown_) set_status("");
}

std::optional<ErrorKind> line_failure(const EngineEvent& e) {
    // PortLost maps to Lost and DialFailed to its own kind; every other event is no line failure.
    if (std::holds_alternative<ev::PortLost>(e)) return ErrorKind::Lost;
    if (const auto* d = std::get_if<ev::DialFailed>(&e)) return d->kind;
    return std::nullopt;
}

// ---- the line ----

bool StationCore::net_port() const {
    return is_net_device(s_.install->port_device(m_.obj.com));
}

Status StationCore::open_port() {
    // A background open still running is cancelled first, so its later result cannot replace the
    // port opened here.
    cancel_opening();
    auto r = open_com_port(*s_.install, m_.obj.com, m_.obj.speed);
    // On failure port_ is left as it was and the failure is returned, not told.
    if (!r) return r.failure();
    use_port(std::move(r));
    return {};
}

void StationCore::open_port_in_background(std::function<void()> ready) {
    cancel_opening();
    const std::string device = s_.install->port_device(m_.obj.com);
    // Without a ready callback even a network device is opened synchronously here.
    if (!is_net_device(device) || !ready) {
        // A local device opens at once.
        auto r = open_com_port(*s_.install, m_.obj.com, m_.obj.speed);
        if (!r)
            tell_failure(Notice::Kind::Message, r.failure());
        else
            use_port(std::move(r));
        return;
    }
    auto address = parse_net_address(device);
    if (!address) {
        tell_failure(Notice::Kind::Message, address.failure());
        return;
    }
    set_status("Соединение с сервером " + address->server() + "…");
    // Set after set_status, because tell on a Status notice clears opening_shown_.
    opening_shown_ = true;
    // The worker calls `ready` under the request's lock, which cancel_opening() (and so the
    // destructor) takes first: the front end's call comes while the core is alive, and a call
    // that arrives after the request was replaced finds nothing to take.
    opening_ = BackgroundOpen::start(*s_.install, m_.obj.com, m_.obj.speed, std::move(ready));
}

void StationCore::take_opened_port() {
    if (!opening_) return;
    auto r = opening_->take();
    // A request with no result yet stays in opening_ and is taken on a later call.
    if (!r) return;
    opening_.reset();
    end_opening_text();
    // The pending connect is consumed whether or not the open succeeded, so a failed open leaves
    // no connect waiting for a later port.
    const bool then_connect = std::exchange(connect_when_open_, false);
    if (!*r) {
        tell_failure(Notice::Kind::Message, r->failure());
        return;
    }
    use_port(std::move(*r));
    if (then_connect && port_) engine_->connect();
}

void StationCore::use_port(BackgroundOpen::Opened r) {
    port_ = std::move(*r);
    engine_->set_pace({s_.install->quiet_ms, speed_of_index(m_.obj.speed)});
    // With a trace file the opened port is wrapped in a TracingPort, and the engine is given the
    // wrapper, so all its traffic passes through the trace.
    if (!s_.trace_file.empty())
        port_ = std::make_unique<TracingPort>(std::move(port_), s_.trace_file, s_.trace_limit);
    engine_->set_port(port_.get());
}

void StationCore::cancel_opening() {
    // Cleared even when nothing is opening, so a cancel always drops a pending connect.
    connect_when_open_ = false;
    if (!opening_) return;
    opening_->cancel();
    opening_.reset();
    end_opening_text();
}

void StationCore::close_port() {
    cancel_opening();
    // The engine's port is detached before the port is closed and destroyed, so the engine never
    // holds a pointer to a freed port.
    engine_->set_port(nullptr);
    if (port_) port_->close();
    port_.reset();
}

void StationCore::reopen_port(std::function<void()> ready) {
    // Only an open or opening line is reopened; a closed line stays closed.
    if (port_open() || connecting()) {
        close_port();
        open_port_in_background(std::move(ready));
    }
}

void StationCore::connect_line(std::function<void()> ready) {
    // The port being opened is connected to once it is there.
    if (connecting()) {
        connect_when_open_ = true;
        return;
    }
    // A network port that is missing or lost is reopened from scratch; the connect waits for the
    // background open if one runs, or happens at once if the port opened synchronously.
    if (net_port() && (!port_ || port_->lost())) {
        close_port();
        open_port_in_background(std::move(ready));
        connect_when_open_ = connecting();
        if (!connecting() && port_open()) engine_->connect();
        return;  // connected once open; a failure was told
    }
    // Never a connection on no line: a port that is not open is opened first (a failure is
    // told), and without an object there is none to open.
    if (!port_open()) {
        // A local device opens synchronously here, so the second check sees the result; an object
        // of 0 instruments opens nothing and ends with the status failure.
        if (m_.obj.kvo > 0) open_port_in_background(ready);
        if (!port_open()) {
            tell_failure(Notice::Kind::Status,
                         {"Соединение не установлено: порт не открыт", ErrorKind::LineDown});
            return;
        }
    }
    engine_->connect();
}

void StationCore::disconnect_line() {
    // Clearing the pending connect keeps a port still opening from connecting after the operator
    // disconnected.
    connect_when_open_ = false;
    engine_->disconnect();
}

void StationCore::cancel_commands() {
    engine_->cancel_commands();
}

// ---- events ----

void StationCore::on_event(const EngineEvent& e) {
    health_.on_event(e);
    readings_.on_event(e);
    run_.on_event(e, store_, m_);
    if (s_.watch_run_focus) watch_focus();
    const OperatorText t = poll_watch_.text(e, *engine_);
    const std::optional<ErrorKind> failure = line_failure(e);
    // A failure told by a status text and a message (a lost port) is one failure: the
    // message carries its kind.
    const auto status_failure = t.message ? std::nullopt : failure;
    if (t.status) tell(Notice{Notice::Kind::Status, *t.status, false, status_failure, t.news});
    if (t.message) tell(Notice{Notice::Kind::Message, *t.message, false, failure});
    if (mqtt_) mqtt_->on_event(e);
    listener_.on_event(e);
}

void StationCore::service_publishing() {
    if (!mqtt_) return;
    for (const MqttNotice& n : mqtt_->service()) {
        // A refused login, or a broker never reached since the start, is a set-up matter and
        // wants a message; an outage later goes to the status line.
        const bool box = mqtt_notice_needs_box(n.kind, mqtt_connected_ever_);
        tell(box ? Notice::Kind::Message : Notice::Kind::Status, n.text, true);
    }
    // Updated after the loop, so this call's notices are judged by whether the broker had been
    // reached before it.
    mqtt_connected_ever_ = mqtt_connected_ever_ || mqtt_->counts().connected;
}

// ---- archives ----

bool StationCore::ask_yes_no(const std::string& q) {
    // Without a questions object every question is answered no.
    return questions_ && questions_->ask_yes_no(q);
}

void StationCore::warn(const std::string& t) {
    // The run records each warning even when no questions object is there to show it.
    run_.on_warning(t);
    if (questions_) questions_->warn(t);
}

void StationCore::watch_focus() {
    // Only during an active saving run is the run's focus watched; with focus 3 and panel 3
    // hidden, the core shows panel 3 and hides it again when the run ends. A panel the operator
    // already showed is never taken over, so the core never hides it.
    const int want = run_.active() && run_.saving() ? run_.focus() : 0;
    if (want == watched_) return;
    if (watched_) engine_->set_panel_shown(watched_, false);
    watched_ = 0;
    if (want && !engine_->panel_shown(want)) {
        engine_->set_panel_shown(want, true);
        watched_ = want;
    }
}

void StationCore::receive_archive(int slot, bool new_only) {
    // A single-instrument read leaves the store's receive-all and autosave flags as they are.
    run_.start({slot}, false);
    engine_->start_archive_read(slot, new_only);
}

void StationCore::receive_archives(const std::vector<int>& slots, bool new_only) {
    if (slots.empty()) return;
    // A multi-instrument run turns the store's receive-all and autosave on; stop_archives turns
    // them back off.
    store_.receive_all = true;
    store_.autosave_off = false;
    run_.start(slots, true);
    if (s_.watch_run_focus) watch_focus();
    engine_->start_archive_run(slots, new_only);
}

bool StationCore::prepare_folders(const std::vector<int>& slots) {
    return arkat_all(store_, m_, slots, *this);
}

void StationCore::erase_archive(int slot) {
    engine_->start_archive_erase(slot);
}

void StationCore::stop_archives() {
    // Engine commands are cancelled before the run, so no further archive event reaches a run
    // already cancelled.
    engine_->cancel_commands();
    run_.cancel();
    store_.receive_all = false;
    store_.autosave_off = true;
    if (s_.watch_run_focus) watch_focus();
}

void StationCore::clear_records() {
    store_.lines.clear();
    // line_count is kept equal to the number of stored lines.
    store_.line_count = 0;
}

void StationCore::delete_record(int row) {
    // Rows outside the stored lines are ignored; otherwise line_count drops by one with the erased
    // line.
    if (row < 0 || row >= static_cast<int>(store_.lines.size())) return;
    store_.lines.erase(store_.lines.begin() + row);
    --store_.line_count;
}

Result<bool> StationCore::load_archive(int slot, const std::string& file) {
    return arload(store_, m_, slot, file);
}

Status StationCore::save_archive(const std::string& path) const {
    return arsave(store_, path);
}

bool StationCore::check_folder(int slot) {
    return arkat(store_, m_, slot, *this);
}

std::string StationCore::today_path(int slot) const {
    // The path uses the default name set from the clock's date when the core was built; slot must
    // be a valid index into m_.slots.
    return archive_path(store_, m_.slots[slot], store_.default_name);
}

// ---- history ----

void StationCore::record_coefficients(int slot, const Tslot& before, bool with_points) {
    ArchiveHistory* h = history_.history.get();
    if (!h || slot < 1 || slot > kSlots) return;
    const Tslot& after = m_.slots[slot];
    // The sensor count comes from the type of the instrument as it is after the change.
    const int nsens = m_.types[numtip(m_, slot)].nsens;
    char host[256] = {};
    // The buffer keeps its last byte zero so the name is terminated; a failed call leaves an empty
    // host.
    if (::gethostname(host, sizeof host - 1) != 0) host[0] = 0;
    const HistoryInstrument inst{slot, after.data_dir.str()};
    for (CalibrationEntry& e : coefficient_changes(before, after, nsens, with_points)) {
        // Each change is stamped with the clock's minute at the time it is recorded, and with the
        // host name.
        e.minute = civil_minute(s_.clock->now());
        e.host = host;
        const Status st = h->add_calibration(inst, e);
        // Only the first history failure of the core is told, shared with an error from opening
        // the history.
        if (!st && !history_told_) {
            history_told_ = true;
            tell(Notice::Kind::Message, st.error() + ". Коэффициенты записаны как обычно.");
        }
    }
}

}  // namespace kalvor::station
