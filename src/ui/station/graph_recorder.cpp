#include "ui/station/graph_recorder.h"

#include <algorithm>
#include <memory>

#include "ui/station/prompts.h"
#include "ui/station/station.h"

namespace kalvor::ui {

GraphRecorder::GraphRecorder(Station& st, QObject* parent) : QObject(parent), st_(st) {
    // The choices of the settings file; a file that never held them (all zero) gives the
    // defaults.
    const ProgramSettings& s = st_.settings;
    if (s.interval || s.records || s.autosave) {
        settings_.interval = std::clamp<int>(s.interval, 1, 120);
        settings_.records = std::clamp<int>(s.records, 100, kGraphSamples);
        settings_.autosave = std::clamp<int>(s.autosave, 1, 120);
    }
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, &GraphRecorder::tick);
    timer_.start();
}

GraphRecorder::~GraphRecorder() {
    finish_autosave(true);
}

double GraphRecorder::now() const {
    return stim_days(st_.clock().now());
}

std::string GraphRecorder::file_path() const {
    return st_.in_start_dir(kGraphFileName);
}

void GraphRecorder::set_interval(int seconds) {
    settings_.interval = seconds;
}

void GraphRecorder::set_records(int records) {
    settings_.records = records;
}

void GraphRecorder::set_autosave(int minutes) {
    settings_.autosave = minutes;
    table_.next_autosave = now() + minutes / 1440.0;
}

void GraphRecorder::startup() {
    const double t = now();
    graph_axis_from(table_, t);
    read_file();
    table_.next_autosave = t + settings_.autosave / 1440.0;
}

void GraphRecorder::read_file() {
    Status r = read_graph_file(file_path(), table_);
    // A file read only in part keeps what could not be read: it is not written over.
    loaded_ = r.ok();
    if (!r) st_.prompts().message(QString::fromStdString(r.error()));
    Q_EMIT changed();
}

void GraphRecorder::clear() {
    graph_clear(table_, now());
    Q_EMIT changed();
}

void GraphRecorder::onEngineEvent(const EngineEvent& e) {
    if (std::holds_alternative<ev::PollCycle>(e)) {
        poll_cycle_ = true;
    } else if (const auto* p = std::get_if<ev::PollDecoded>(&e)) {
        // The answer is of the moment it arrived, which a held-up station reads later.
        if (p->slot >= 1 && p->slot <= kSlots)
            answered_[static_cast<std::size_t>(p->slot)] =
                now() - static_cast<double>(p->age_ms) / 86400000.0;
    } else if (const auto* g = std::get_if<ev::PollGaveUp>(&e)) {
        if (g->slot >= 1 && g->slot <= kSlots) answered_[static_cast<std::size_t>(g->slot)] = 0;
    } else if (std::holds_alternative<ev::PortLost>(e)) {
        answered_.fill(0);
    }
}

void GraphRecorder::onConnectionChanged(bool connected) {
    connected_ = connected;
    poll_cycle_ = false;
    answered_.fill(0);
}

uint16_t GraphRecorder::fresh_now(double t) const {
    // A reading is fresh when its instrument answered a poll within the last sampling interval
    // or the last ten seconds, whichever is longer: a poll cycle over many instruments may take
    // longer than one interval. While the panels are hidden, an archive is being received or
    // the instrument is silent, no answer comes and the samples become gaps.
    const double window = std::max(settings_.interval, 10) / 86400.0;
    uint16_t mask = 0;
    for (int k = 1; k <= kSlots; ++k) {
        const double a = answered_[static_cast<std::size_t>(k)];
        if (a > 0 && t - a <= window) mask = static_cast<uint16_t>(mask | (1u << k));
    }
    return mask;
}

void GraphRecorder::tick() {
    finish_autosave(false);
    const double t = now();
    const GraphStep r =
        graph_step(table_, st_.model, settings_, t, connected_, poll_cycle_, fresh_now(t));
    if (r.autosave) start_autosave();
    if (r.sampled) Q_EMIT changed();
}

void GraphRecorder::start_autosave() {
    if (!loaded_) return;
    if (save_.valid()) {
        resave_ = true;  // one more once the running save is done
        return;
    }
    // The table as it is now; formatting and writing run on their own thread.
    auto snapshot = std::make_shared<GraphTable>(table_);
    auto dec = graph_decimals(st_.model);
    save_ = std::async(std::launch::async, [path = file_path(), snapshot, dec = std::move(dec)] {
        return write_graph_file(path, *snapshot, static_cast<int>(dec.size()), dec);
    });
}

void GraphRecorder::finish_autosave(bool wait) {
    if (!save_.valid()) return;
    if (!wait && save_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    Status r = save_.get();
    if (!r) st_.prompts().message(QString::fromStdString(r.error()));
    if (resave_ && !wait) {
        resave_ = false;
        start_autosave();
    }
}

void GraphRecorder::wrtekgr() {
    finish_autosave(true);
    resave_ = false;
    if (!loaded_) return;
    const auto dec = graph_decimals(st_.model);
    Status r = write_graph_file(file_path(), table_, static_cast<int>(dec.size()), dec);
    if (!r) st_.prompts().message(QString::fromStdString(r.error()));
}

void GraphRecorder::stop() {
    timer_.stop();
}

}  // namespace kalvor::ui
