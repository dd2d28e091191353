// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/station/auto_detection.h"

#include "ui/station/controller.h"
#include "ui/station/station.h"

namespace kalvor::ui {

AutoDetection::AutoDetection(Station& st, StationController& c, QObject* parent)
    : QObject(parent), c_(c), run_(st.model, *this, *this) {
    connect(&c_, &StationController::engineEvent, this, [this](const EngineEvent& e) {
        // The engine is inside its step (it fills the defaults and clears the command after
        // this event): the run goes on once the step has returned.
        if (run_.on_event(e))
            QMetaObject::invokeMethod(
                this, [this] { run_.resume(); }, Qt::QueuedConnection);
    });
}

AutoDetection::~AutoDetection() {
    run_.stop();
}

bool AutoDetection::connected() const {
    return c_.connected();
}

void AutoDetection::restart_port() {
    c_.closePort();
    c_.openPort();
}

void AutoDetection::set_composition_row(int row) {
    c_.setCompositionRow(row);
}

void AutoDetection::post(int slot, uint8_t command) {
    c_.post(slot, command);
}

void AutoDetection::detect_placed(int first) {
    Q_EMIT placed(first);
}

void AutoDetection::detect_merged(const std::vector<DetectRow>& rows) {
    QList<int> r;
    for (const DetectRow& d : rows) r << d.row;
    Q_EMIT merged(r);
}

void AutoDetection::detect_reading(int, const std::string& text) {
    Q_EMIT reading(QString::fromStdString(text));
}

void AutoDetection::detect_finished(const std::vector<DetectRow>&, const std::string& text) {
    Q_EMIT finished(QString::fromStdString(text));
}

}  // namespace kalvor::ui
