// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/station/graph_recorder.h"

#include "ui/station/prompts.h"
#include "ui/station/station.h"

namespace kalvor::ui {

// The core gets the model, the graph file's path in the start directory, and a callback that shows
// each of its failures to the operator as a message.
GraphRecorder::GraphRecorder(Station& st, QObject* parent)
    : QObject(parent),
      st_(st),
      core_(st.model, st.in_start_dir(kGraphFileName), [&st](const station::StationError& e) {
          st.prompts().message(QString::fromStdString(e.message));
      }) {
    core_.use_settings(st_.settings());
    // The timer starts at construction, so sampling steps run every 100 ms until stop() is called.
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, &GraphRecorder::tick);
    timer_.start();
}

GraphRecorder::~GraphRecorder() = default;

double GraphRecorder::now() const {
    // Every time handed to the core comes from the station's clock through stim_days, so the core
    // reads no clock of its own.
    return stim_days(st_.clock().now());
}

void GraphRecorder::set_interval(int seconds) {
    core_.set_interval(seconds);
}

void GraphRecorder::set_records(int records) {
    core_.set_records(records);
}

void GraphRecorder::set_autosave(int minutes) {
    // The new autosave period is counted from the current time.
    core_.set_autosave(minutes, now());
}

void GraphRecorder::startup() {
    core_.startup(now());
    Q_EMIT changed();
}

void GraphRecorder::read_file() {
    core_.read_file();
    Q_EMIT changed();
}

void GraphRecorder::clear() {
    core_.clear(now());
    Q_EMIT changed();
}

void GraphRecorder::onEngineEvent(const EngineEvent& e) {
    core_.on_event(e, now());
}

void GraphRecorder::onConnectionChanged(bool connected) {
    core_.on_connection(connected);
}

void GraphRecorder::tick() {
    // changed is emitted only when the core's step reports a change to the table, so idle ticks
    // ask for no redraw.
    if (core_.step(now())) Q_EMIT changed();
}

void GraphRecorder::wrtekgr() {
    core_.write_file();
}

void GraphRecorder::stop() {
    timer_.stop();
}

}  // namespace kalvor::ui
