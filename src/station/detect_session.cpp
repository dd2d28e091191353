// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/detect_session.h"

#include "comm/instrument_cmds.h"
#include "model/object_form.h"
#include "station/station_core.h"

namespace kalvor::station {

DetectSession::DetectSession(DeviceModel& model, DetectLine& line, DetectListener& listener)
    : model_(model), line_(line), listener_(listener) {}

DetectSession::~DetectSession() {
    // Stopping on destruction leaves no step due for a later resume.
    stop();
}

void DetectSession::start(int row) {
    // The order matters: the old run stops, the new run is set up over the model, the port reopens
    // with the present settings, the panels are placed, and only then does the auto-detect command
    // go out for the row.
    stop();
    run_.start(model_, row);
    line_.restart_port();
    detect_offsets(model_, row);
    listener_.detect_placed(row);
    line_.set_composition_row(row);
    line_.post(row, kCmdAutoDetect);
}

void DetectSession::stop() {
    run_.stop();
    due_ = DetectStep::None;
}

bool DetectSession::on_event(const EngineEvent& e) {
    if (!run_.running()) return false;
    const DetectStep step = run_.on_event(e);
    // The event's step is only stored here; it is taken in resume() once the engine's own step has
    // returned.
    if (step == DetectStep::None) return false;
    due_ = step;
    return true;
}

void DetectSession::resume() {
    const DetectStep step = due_;
    // due_ is cleared before the step is taken, so a second resume without a new event does
    // nothing.
    due_ = DetectStep::None;
    take(step);
}

void DetectSession::take(DetectStep step) {
    switch (step) {
        case DetectStep::None:
            return;
        case DetectStep::Merge: {
            const DetectStep next = run_.merge(model_, line_.connected());
            listener_.detect_merged(run_.rows());
            // The panels of instruments found again go back to their places (hidden until the
            // object is confirmed).
            listener_.detect_placed(run_.first());
            // After a merge the run goes straight on to the step that merge returned, a post or
            // the finish.
            return take(next);
        }
        case DetectStep::Post: {
            const auto [inst, command] = run_.post_next();
            line_.post(inst, command);
            listener_.detect_reading(inst, detect_reading_text(inst, command));
            return;
        }
        case DetectStep::Finished:
            listener_.detect_finished(run_.rows(), detect_text(run_.rows()));
            return;
    }
}

bool CoreDetectLine::connected() const {
    return core_.connected();
}

void CoreDetectLine::restart_port() {
    core_.close_port();
    Status opened = core_.open_port();
    // A successful reopen clears an earlier failure; a failed one keeps its error for
    // port_failure().
    if (opened)
        port_failure_.reset();
    else
        port_failure_ = station_error(opened.failure());
}

void CoreDetectLine::set_composition_row(int row) {
    core_.set_composition_row(row);
}

void CoreDetectLine::post(int slot, uint8_t command) {
    core_.post(slot, command);
}

std::string detect_reading_text(int slot, uint8_t command) {
    // kCmdSettingsRead gives the settings text; any other command gives the parameters text.
    return "Автоопределение: прибор " + std::to_string(slot) + ", " +
           (command == kCmdSettingsRead ? "чтение настройки" : "чтение параметров") + "…";
}

}  // namespace kalvor::station
