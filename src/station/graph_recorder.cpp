// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/graph_recorder.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include "comm/line_pace.h"

namespace kalvor::station {

GraphRecorder::GraphRecorder(const DeviceModel& model, std::string file,
                             std::function<void(const StationError&)> failed)
    : model_(model), file_(std::move(file)), failed_(std::move(failed)) {}

GraphRecorder::~GraphRecorder() {
    finish_autosave(true);
}

void GraphRecorder::use_settings(const ProgramSettings& s) {
    if (s.interval || s.records || s.autosave) {
        settings_.interval = std::clamp<int>(s.interval, 1, 120);
        settings_.records = std::clamp<int>(s.records, 100, kGraphSamples);
        settings_.autosave = std::clamp<int>(s.autosave, 1, 120);
    }
}

void GraphRecorder::set_autosave(int minutes, double now) {
    settings_.autosave = minutes;
    table_.next_autosave = now + minutes / 1440.0;
}

void GraphRecorder::startup(double now) {
    graph_axis_from(table_, now);
    read_file();
    table_.next_autosave = now + settings_.autosave / 1440.0;
}

bool GraphRecorder::read_file() {
    Status r = read_graph_file(file_, table_);
    // A file read only in part keeps what could not be read: it is not written over.
    loaded_ = r.ok();
    fail(r);
    return loaded_;
}

void GraphRecorder::clear(double now) {
    graph_clear(table_, now);
}

void GraphRecorder::on_event(const EngineEvent& e, double now) {
    if (std::holds_alternative<ev::PollCycle>(e)) {
        poll_cycle_ = true;
    } else if (const auto* p = std::get_if<ev::PollDecoded>(&e)) {
        // The answer is of the moment it arrived, which a held-up station reads later; its age
        // is taken from the wall clock now, as `now` is.
        if (p->slot >= 1 && p->slot <= kSlots) {
            const int64_t wall = wall_ms();
            const int64_t age = std::max<int64_t>(0, wall - ev::arrival_wall_ms(*p, wall));
            answered_[static_cast<std::size_t>(p->slot)] =
                now - static_cast<double>(age) / 86400000.0;
        }
    } else if (const auto* g = std::get_if<ev::PollGaveUp>(&e)) {
        if (g->slot >= 1 && g->slot <= kSlots) answered_[static_cast<std::size_t>(g->slot)] = 0;
    } else if (std::holds_alternative<ev::PortLost>(e)) {
        answered_.fill(0);
    }
}

void GraphRecorder::on_connection(bool connected) {
    connected_ = connected;
    poll_cycle_ = false;
    answered_.fill(0);
}

uint16_t GraphRecorder::fresh(double now) const {
    // A poll cycle over many instruments may take longer than one interval. While the panels
    // are hidden, an archive is being received or the instrument is silent, no answer comes
    // and the samples become gaps.
    const double window = std::max(settings_.interval, 10) / 86400.0;
    uint16_t mask = 0;
    for (int k = 1; k <= kSlots; ++k) {
        const double a = answered_[static_cast<std::size_t>(k)];
        if (a > 0 && now - a <= window) mask = static_cast<uint16_t>(mask | (1u << k));
    }
    return mask;
}

bool GraphRecorder::step(double now) {
    finish_autosave(false);
    const GraphStep r =
        graph_step(table_, model_, settings_, now, connected_, poll_cycle_, fresh(now));
    if (r.autosave) start_autosave();
    return r.sampled;
}

void GraphRecorder::start_autosave() {
    if (!loaded_) return;
    if (save_.valid()) {
        resave_ = true;  // one more once the running save is done
        return;
    }
    // The table as it is now; formatting and writing run on their own thread.
    auto snapshot = std::make_shared<GraphTable>(table_);
    auto dec = graph_decimals(model_);
    save_ = std::async(std::launch::async, [path = file_, snapshot, dec = std::move(dec)] {
        return write_graph_file(path, *snapshot, static_cast<int>(dec.size()), dec);
    });
}

void GraphRecorder::finish_autosave(bool wait) {
    if (!save_.valid()) return;
    if (!wait && save_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    fail(save_.get());
    if (resave_ && !wait) {
        resave_ = false;
        start_autosave();
    }
}

void GraphRecorder::write_file() {
    finish_autosave(true);
    resave_ = false;
    if (!loaded_) return;
    const auto dec = graph_decimals(model_);
    fail(write_graph_file(file_, table_, static_cast<int>(dec.size()), dec));
}

}  // namespace kalvor::station
