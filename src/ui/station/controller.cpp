// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/station/controller.h"

#include <cstdio>
#include <utility>
#include <variant>

#include "ui/station/station.h"

namespace kalvor::ui {

namespace {
// Converts with QString::fromStdString, which reads the bytes as UTF-8.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}
}  // namespace

// Registered so that EngineEvent can be carried by queued connections of the engineEvent signal.
StationController::StationController(Station& st, QObject* parent) : QObject(parent), st_(st) {
    qRegisterMetaType<kalvor::EngineEvent>("kalvor::EngineEvent");
    // The core gets pointers into the Station, so the Station must outlive this controller.
    station::CoreSetup setup;
    setup.model = &st_.model;
    setup.install = &st_.install;
    setup.clock = &st_.clock();
    setup.start_dir = st_.start_dir;
    setup.object_file = &st_.objfile;
    setup.service_mode = st_.service_mode();
    setup.trace_file = st_.trace_file();
    setup.trace_limit = st_.trace_limit();
    // Set before the core is built, because the core is given the relay in its constructor and
    // reports through it.
    relay_.c = this;
    core_ = std::make_unique<station::StationCore>(std::move(setup), relay_);
    // What could not start is told once the windows are wired to the controller.
    for (const station::Notice& n : core_->take_start_notices()) {
        const QString text = q(n.text);
        QTimer::singleShot(0, this, [this, text] { Q_EMIT message(text); });
    }

    // The engine timer runs from the start; one step of whichever dialogue is on.
    tick_.setInterval(tick_ms_);
    connect(&tick_, &QTimer::timeout, this, [this] {
        // A message box opened by a step runs its own event loop; Qt does not fire this timer
        // again until the handler has returned, so the engine never steps inside a step.
        core_->step();
        // A paced line is stepped a few milliseconds apart while the engine runs.
        const int ms = core_->step_ms(tick_ms_);
        // Changed only when it differs, because setting the interval of an active QTimer restarts
        // its countdown.
        if (tick_.interval() != ms) tick_.setInterval(ms);
    });
    tick_.start();
    // The publishing timer exists only when the core has started a publisher; it runs every 200
    // ms, apart from the engine tick.
    if (core_->publisher()) {
        mqtt_tick_.setInterval(200);
        connect(&mqtt_tick_, &QTimer::timeout, this, [this] { core_->service_publishing(); });
        mqtt_tick_.start();
    }
}

StationController::~StationController() {
    // The core's last words (a network open it forgets clears the status line) reach a whole
    // controller: it goes before the members it tells.
    core_.reset();
}

std::function<void()> StationController::opened_callback() {
    // The worker's call comes under the request's lock, which the core takes first when it
    // drops the request (and so when it is destroyed): `this` is alive whenever it runs.
    return [this] {
        // Posted to the controller's thread, so take_opened_port runs in its event loop and never
        // on the worker.
        QMetaObject::invokeMethod(
            this, [this] { core_->take_opened_port(); }, Qt::QueuedConnection);
    };
}

void StationController::openPort() {
    // Hands the core the callback that a network open calls when it is done.
    core_->open_port_in_background(opened_callback());
}

void StationController::closePort() {
    core_->close_port();
}

void StationController::reopenPort() {
    // Reopening passes the same callback, since the port may again be a network one opened on the
    // worker.
    core_->reopen_port(opened_callback());
}

void StationController::connectLine() {
    core_->connect_line(opened_callback());
}

void StationController::resetLineHealth() {
    core_->reset_line_health();
}

void StationController::disconnectLine() {
    core_->disconnect_line();
}

void StationController::modemRedial() {
    core_->modem_redial();
}

void StationController::modemHangUp() {
    core_->modem_hang_up();
}

void StationController::stop() {
    // Cancels a network open still in progress before stopping the tick.
    core_->cancel_opening();
    tick_.stop();
}

void StationController::post(int slot, int command) {
    core_->post(slot, command);
}

void StationController::setParamWriteBlock(const std::vector<uint8_t>& block) {
    core_->set_param_write_block(block);
}

void StationController::receiveArchive(int slot, bool new_only) {
    core_->receive_archive(slot, new_only);
}

void StationController::receiveArchives(const std::vector<int>& slots, bool new_only) {
    core_->receive_archives(slots, new_only);
}

void StationController::startArchiveErase(int slot) {
    core_->erase_archive(slot);
}

void StationController::stopArchives() {
    core_->stop_archives();
}

void StationController::cancelCommands() {
    core_->cancel_commands();
}

void StationController::setPanelShown(int slot, bool shown) {
    core_->set_panel_shown(slot, shown);
}

void StationController::setArchiveWatch(bool shown, int selected) {
    core_->set_archive_watch(shown, selected);
}

void StationController::setCalibrationWatch(int window, bool shown, int channel) {
    core_->set_calibration_watch(window, shown, channel);
}

void StationController::setCalibrationInstrument(int slot) {
    core_->set_calibration_instrument(slot);
}

void StationController::setCompositionRow(int row) {
    core_->set_composition_row(row);
}

void StationController::showStatus(const QString& text) {
    core_->set_status(text.toStdString());
}

// A notice may be logged and recorded as the line failure before it is shown; a Status notice then
// updates the cached status_ and returns, and every other kind becomes a message box.
void StationController::relay_notice(const station::Notice& n) {
    if (n.log) std::fprintf(stderr, "kalvor: %s\n", n.text.c_str());
    if (n.failure) {
        // Kept until a ConnectionChanged event reports the line up.
        line_failure_ = station::StationError{*n.failure, n.text};
        Q_EMIT lineFailed(*n.failure, q(n.text));
    }
    if (n.kind == station::Notice::Kind::Status) {
        status_ = q(n.text);
        Q_EMIT statusChanged(status_);
        Q_EMIT statusNews(status_, n.news);
        return;
    }
    Q_EMIT message(q(n.text));
}

// Typed signals come first. Then the archive run's told() counter is compared with the last value
// seen, and on a change only the latest outcome's slot is emitted, so several outcomes told
// between two events yield one archiveOutcome.
void StationController::relay_event(const EngineEvent& e) {
    dispatch(e);
    const station::ArchiveRun& run = core_->archive_run();
    if (run.told() != outcomes_told_) {
        outcomes_told_ = run.told();
        if (const station::ArchiveOutcome* o = run.last()) Q_EMIT archiveOutcome(o->slot);
    }
    // Listeners of engineEvent, such as the auto-detection run, get it after the typed signals
    // have gone out.
    Q_EMIT engineEvent(e);
}

// Each variant alternative maps to its own signal; an alternative not listed here emits nothing
// from dispatch but still reaches engineEvent.
void StationController::dispatch(const EngineEvent& e) {
    std::visit(
        [this](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, ev::ConnectionChanged>) {
                // A line coming up clears the remembered failure, so lineFailure() reports none
                // until the next failure.
                if (x.connected) line_failure_.reset();
                Q_EMIT connectionChanged(x.connected);
            } else if constexpr (std::is_same_v<T, ev::TimersChanged>) {
                // The tick stops only when neither the engine nor the modem needs stepping, and
                // restarts when either does; the isActive check avoids restarting a running
                // timer's countdown.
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
