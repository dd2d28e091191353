#include "ui/station/controller.h"

#include <unistd.h>

#include <cstdio>
#include <utility>
#include <variant>

#include "comm/line_trace.h"
#include "comm/net_port.h"
#include "ui/station/station.h"

namespace kalvor::ui {

namespace {
QString q(const std::string& s) {
    return QString::fromStdString(s);
}
}  // namespace

StationController::StationController(Station& st, QObject* parent)
    : QObject(parent), st_(st), health_(st.clock()) {
    qRegisterMetaType<kalvor::EngineEvent>("kalvor::EngineEvent");
    // A fresh engine and archive store; the archive is named by today's date.
    archive_.receive_all = false;
    archive_.autosave_off = true;
    archive_.drive_root = st_.install.drive_root;
    archive_.object_file = &st_.objfile;
    archive_.default_name = archive_file_name(st_.clock().now());
    engine_ = std::make_unique<Engine>(st_.model, *this, st_.clock());
    engine_->set_archive(&archive_, &no_windows_);
    engine_->set_service_mode(st_.service_mode);
    history_ = open_station_history(st_.install, st_.start_dir);
    engine_->set_history(history_.history.get());
    if (!history_.error.empty()) {
        history_told_ = true;
        const QString text =
            q(history_.error + ". Архив принимается и сохраняется в файлы как обычно.");
        QTimer::singleShot(0, this, [this, text] { Q_EMIT message(text); });
    }

    // The engine timer runs from the start; one step of whichever dialogue is on.
    tick_.setInterval(tick_ms_);
    connect(&tick_, &QTimer::timeout, this, [this] {
        // A message box opened by a step runs its own event loop; Qt does not fire this timer
        // again until the handler has returned, so the engine never steps inside a step.
        engine_->step();
        // A paced line is stepped a few milliseconds apart while the engine runs.
        const int ms = engine_->step_ms(tick_ms_);
        if (tick_.interval() != ms) tick_.setInterval(ms);
    });
    tick_.start();
    startPublishing();
}

void StationController::startPublishing() {
    const MqttSettings& s = st_.install.mqtt;
    if (!s.enabled()) return;
    auto p = MqttPublisher::start(s, st_.model, mqtt_client_id(s, ""));
    if (!p) {
        // Told once the windows are wired to the controller.
        const QString text = q(p.error() + "; показания не публикуются");
        QTimer::singleShot(0, this, [this, text] { Q_EMIT message(text); });
        return;
    }
    mqtt_ = std::move(*p);
    mqtt_->set_archive(&archive_, false);
    mqtt_tick_.setInterval(200);
    connect(&mqtt_tick_, &QTimer::timeout, this, &StationController::serviceMqtt);
    mqtt_tick_.start();
}

// The broker's troubles go to the status line and the log; a refused login, or a broker never
// reached since the start, is a set-up matter and is shown in a message box, once.
void StationController::serviceMqtt() {
    if (!mqtt_) return;
    for (const MqttNotice& n : mqtt_->service()) {
        std::fprintf(stderr, "kalvor: %s\n", n.text.c_str());
        if (mqtt_notice_needs_box(n.kind, mqtt_connected_ever_))
            Q_EMIT message(q(n.text));
        else
            showStatus(q(n.text));
    }
    mqtt_connected_ever_ = mqtt_connected_ever_ || mqtt_->counts().connected;
}

StationController::~StationController() {
    // A worker still connecting must not call back into a destroyed controller.
    cancelOpening();
    // The engine must not outlive the port it writes to.
    engine_->set_port(nullptr);
}

void StationController::set_archive_windows(ArchiveWindows* w) {
    questions_ = w ? w : &no_windows_;
    engine_->set_archive(&archive_, questions_);
}

void StationController::openPort() {
    cancelOpening();
    const std::string device = st_.install.port_device(st_.model.obj.com);
    if (!is_net_device(device)) {
        // A local device opens at once.
        usePort(open_com_port(st_.install, st_.model.obj.com, st_.model.obj.speed));
        return;
    }
    auto address = parse_net_address(device);
    if (!address) {
        Q_EMIT message(q(address.error()));
        return;
    }
    opening_text_ = QStringLiteral("Соединение с сервером %1…").arg(q(address->server()));
    showStatus(opening_text_);
    // The worker's call comes under the request's lock, which cancelOpening() (and so the
    // destructor) takes first: `this` is alive whenever it runs. A queued call that arrives
    // after the request was replaced finds nothing to take.
    opening_ = BackgroundOpen::start(st_.install, st_.model.obj.com, st_.model.obj.speed, [this] {
        QMetaObject::invokeMethod(this, &StationController::takeOpenedPort, Qt::QueuedConnection);
    });
}

void StationController::takeOpenedPort() {
    if (!opening_) return;
    auto r = opening_->take();
    if (!r) return;
    opening_.reset();
    if (status_ == opening_text_) showStatus(QString());
    const bool then_connect = std::exchange(connect_when_open_, false);
    usePort(std::move(*r));
    if (then_connect && port_) engine_->connect();
}

void StationController::usePort(BackgroundOpen::Opened r) {
    if (!r) {
        Q_EMIT message(q(r.error()));
        return;
    }
    port_ = std::move(*r);
    engine_->set_pace({st_.install.quiet_ms, speed_of_index(st_.model.obj.speed)});
    if (!st_.install.trace_file.empty())
        port_ = std::make_unique<TracingPort>(
            std::move(port_), map_folder(st_.install.trace_file, st_.install.drive_root),
            static_cast<std::size_t>(st_.install.trace_limit_kb) * 1024);
    engine_->set_port(port_.get());
}

void StationController::cancelOpening() {
    connect_when_open_ = false;
    if (!opening_) return;
    opening_->cancel();
    opening_.reset();
    if (status_ == opening_text_) showStatus(QString());
}

void StationController::closePort() {
    cancelOpening();
    engine_->set_port(nullptr);
    if (port_) port_->close();
    port_.reset();
}

void StationController::reopenPort() {
    if (port_open() || connecting()) {
        closePort();
        openPort();
    }
}

void StationController::connectLine() {
    // The port being opened is connected to once it is there.
    if (connecting()) {
        connect_when_open_ = true;
        return;
    }
    const bool net = is_net_device(st_.install.port_device(st_.model.obj.com));
    if (net && (!port_ || port_->lost())) {
        closePort();
        openPort();
        connect_when_open_ = connecting();
        return;  // connected once open; a failure was told
    }
    // Never a connection on no line: a port that is not open is opened first (a failure is
    // told), and without an object there is none to open.
    if (!port_open()) {
        if (st_.model.obj.kvo > 0) openPort();
        if (!port_open()) {
            showStatus(QStringLiteral("Соединение не установлено: порт не открыт"));
            return;
        }
    }
    engine_->connect();
}

void StationController::resetLineHealth() {
    health_.reset();
}

void StationController::disconnectLine() {
    connect_when_open_ = false;
    engine_->disconnect();
}

void StationController::modemRedial() {
    engine_->modem_redial();
}

void StationController::modemHangUp() {
    engine_->modem_hang_up();
}

void StationController::stop() {
    cancelOpening();
    tick_.stop();
}

void StationController::post(int slot, int command) {
    engine_->post(slot, static_cast<uint8_t>(command));
}

void StationController::setParamWriteBlock(const std::vector<uint8_t>& block) {
    engine_->set_param_write_block(block);
}

void StationController::startArchiveRead(int slot, bool new_only) {
    engine_->start_archive_read(slot, new_only);
}

void StationController::startArchiveRun(const std::vector<int>& slots, bool new_only) {
    engine_->start_archive_run(slots, new_only);
}

void StationController::recordCoefficients(int slot, const Tslot& before, bool with_points) {
    if (!history_.history || slot < 1 || slot > kSlots) return;
    const Tslot& after = st_.model.slots[slot];
    const int nsens = st_.model.types[numtip(st_.model, slot)].nsens;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) host[0] = 0;
    const HistoryInstrument inst{slot, after.data_dir.str()};
    for (CalibrationEntry& e : coefficient_changes(before, after, nsens, with_points)) {
        e.minute = civil_minute(st_.clock().now());
        e.host = host;
        const Status st = history_.history->add_calibration(inst, e);
        if (!st && !history_told_) {
            history_told_ = true;
            Q_EMIT message(q(st.error() + ". Коэффициенты записаны как обычно."));
        }
    }
}

void StationController::startArchiveErase(int slot) {
    engine_->start_archive_erase(slot);
}

void StationController::archiveNextInstrument() {
    engine_->archive_next_instrument();
}

void StationController::cancelCommands() {
    engine_->cancel_commands();
}

void StationController::setPanelShown(int slot, bool shown) {
    engine_->set_panel_shown(slot, shown);
}

void StationController::setArchiveWatch(bool shown, int selected) {
    engine_->set_archive_watch(shown, selected);
}

void StationController::setCalibrationWatch(int window, bool shown, int channel) {
    engine_->set_calibration_watch(window, shown, channel);
}

void StationController::setCalibrationInstrument(int slot) {
    engine_->set_calibration_instrument(slot);
}

void StationController::setCompositionRow(int row) {
    engine_->set_composition_row(row);
}

void StationController::showStatus(const QString& text) {
    status_ = text;
    Q_EMIT statusChanged(text);
}

void StationController::on_event(const EngineEvent& e) {
    health_.on_event(e);
    readings_.on_event(e);
    const OperatorText t = poll_watch_.text(e, *engine_);
    if (t.status) showStatus(q(*t.status));
    if (t.message) Q_EMIT message(q(*t.message));
    dispatch(e);
    if (mqtt_) mqtt_->on_event(e);
    Q_EMIT engineEvent(e);
}

void StationController::dispatch(const EngineEvent& e) {
    std::visit(
        [this](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, ev::ConnectionChanged>)
                Q_EMIT connectionChanged(x.connected);
            else if constexpr (std::is_same_v<T, ev::TimersChanged>) {
                if (!x.engine_on && !x.modem_on)
                    tick_.stop();
                else if (!tick_.isActive())
                    tick_.start();
            } else if constexpr (std::is_same_v<T, ev::PanelChanged>)
                Q_EMIT panelChanged(x.slot);
            else if constexpr (std::is_same_v<T, ev::PollDecoded>)
                Q_EMIT pollDecoded(x.slot, x.status);
            else if constexpr (std::is_same_v<T, ev::SettingsReceived>)
                Q_EMIT settingsReceived(x.slot);
            else if constexpr (std::is_same_v<T, ev::ParamsReceived>)
                Q_EMIT paramsReceived(x.slot);
            else if constexpr (std::is_same_v<T, ev::ClockReceived>)
                Q_EMIT clockReceived(x.slot, q(x.text));
            else if constexpr (std::is_same_v<T, ev::CodeReceived>)
                Q_EMIT codeReceived(x.window, q(x.code));
            else if constexpr (std::is_same_v<T, ev::CalibrationLive>)
                Q_EMIT calibrationLive(x.window, q(x.text));
            else if constexpr (std::is_same_v<T, ev::Acknowledged>)
                Q_EMIT acknowledged(x.slot, x.command, x.result);
            else if constexpr (std::is_same_v<T, ev::CompositionChanged>)
                Q_EMIT compositionChanged(x.row);
            else if constexpr (std::is_same_v<T, ev::ArchiveGauges>)
                Q_EMIT archiveGauges(x.received_percent, x.bad);
            else if constexpr (std::is_same_v<T, ev::ArchiveLinesChanged>)
                Q_EMIT archiveLinesChanged();
            else if constexpr (std::is_same_v<T, ev::ArchiveFinished>)
                Q_EMIT archiveFinished(x.slot);
            else if constexpr (std::is_same_v<T, ev::ArchiveAbsent>)
                Q_EMIT archiveAbsent(x.slot);
            else if constexpr (std::is_same_v<T, ev::ArchiveStopped>)
                Q_EMIT archiveStopped(x.slot, x.noisy);
            else if constexpr (std::is_same_v<T, ev::ArchiveSelected>)
                Q_EMIT archiveSelected(x.slot);
            else if constexpr (std::is_same_v<T, ev::ArchiveRunEnded>)
                Q_EMIT archiveRunEnded();
            else if constexpr (std::is_same_v<T, ev::ModemWindow>)
                Q_EMIT modemWindowWanted(x.shown);
            else if constexpr (std::is_same_v<T, ev::ModemLog>)
                Q_EMIT modemLog(q(x.line));
        },
        e);
}

}  // namespace kalvor::ui
