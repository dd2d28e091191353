// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A command engine with a scripted far end: every request written to the line is recorded and
// handed to a responder, whose bytes arrive at the next tick. The front end records what the
// engine shows.
#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "comm/command_engine.h"
#include "comm/frame.h"
#include "model/default_type.h"

namespace kalvor::ev {
// Failures show an event by its place in EngineEvent and what the operator would read.
inline void PrintTo(const EngineEvent& e, std::ostream* os) {
    const OperatorText t = operator_text(e);
    *os << "event #" << e.index() << " \"" << t.status.value_or("") << "\"";
}
}  // namespace kalvor::ev

namespace enginetest {

using Bytes = std::vector<uint8_t>;

class ScriptPort : public kalvor::SerialPort {
  public:
    std::function<Bytes(const Bytes&)> responder;
    std::vector<Bytes> sent;
    Bytes incoming;

    bool net = false;             // plays a line through a network (a serial device server)
    int64_t arrival_wall_ms = 0;  // the kernel's stamp of what is read (0: none)

    bool is_open() const override { return true; }
    bool network() const override { return net; }
    int64_t last_arrival_wall_ms() const override { return arrival_wall_ms; }
    std::size_t read_available(uint8_t* dest, std::size_t room) override {
        std::size_t n = std::min(room, incoming.size());
        std::copy_n(incoming.begin(), n, dest);
        incoming.erase(incoming.begin(), incoming.begin() + static_cast<long>(n));
        return n;
    }
    void write(const uint8_t* data, std::size_t count) override {
        sent.emplace_back(data, data + count);
        if (responder) {
            Bytes a = responder(sent.back());
            incoming.insert(incoming.end(), a.begin(), a.end());
        }
    }
    void close() override {}
};

// Records what the engine reports: every event, those that changed the status line, the
// message boxes, and the outcomes tests look at most.
struct Recorder : kalvor::EngineListener {
    std::vector<kalvor::EngineEvent> events;
    std::vector<kalvor::EngineEvent> told;  // events that changed the status line
    std::vector<std::string> clock_texts, codes, lives, messages, modem_lines;
    std::vector<std::pair<int, int>> acks;

    void on_event(const kalvor::EngineEvent& e) override {
        using namespace kalvor;
        events.push_back(e);
        const OperatorText t = operator_text(e);
        if (t.status) told.push_back(e);
        if (t.message) messages.push_back(*t.message);
        if (const auto* c = std::get_if<ev::ClockReceived>(&e)) clock_texts.push_back(c->text);
        if (const auto* c = std::get_if<ev::CodeReceived>(&e))
            codes.push_back(std::to_string(c->window) + ":" + c->code);
        if (const auto* l = std::get_if<ev::CalibrationLive>(&e))
            lives.push_back(std::to_string(l->window) + ":" + l->text);
        if (const auto* a = std::get_if<ev::Acknowledged>(&e)) acks.push_back({a->slot, a->result});
        if (const auto* m = std::get_if<ev::ModemLog>(&e)) modem_lines.push_back(m->line);
    }
    bool was_told(const kalvor::EngineEvent& e) const {
        return std::find(told.begin(), told.end(), e) != told.end();
    }
    template <typename T>
    int count() const {
        int n = 0;
        for (const auto& e : events) n += std::holds_alternative<T>(e) ? 1 : 0;
        return n;
    }
    template <typename T>
    std::vector<T> all() const {
        std::vector<T> out;
        for (const auto& e : events)
            if (const auto* x = std::get_if<T>(&e)) out.push_back(*x);
        return out;
    }
    template <typename T>
    std::vector<int> slots_of() const {
        std::vector<int> out;
        for (const auto& e : events)
            if (const auto* x = std::get_if<T>(&e)) out.push_back(x->slot);
        return out;
    }
};

// Archive questions answered with `yes`.
struct Answers : kalvor::ArchiveWindows {
    bool yes = false;
    bool ask_yes_no(const std::string&) override { return yes; }
};

// An object of `n` PM-330 instruments (or of the given types) over the default type.
inline void make_object(kalvor::DeviceModel& m, int n, std::vector<std::string> types = {}) {
    m.types[1] = kalvor::default_type();
    m.ntypes = 1;
    m.obj.kvo = static_cast<uint16_t>(n);
    for (int s = 1; s <= n; ++s) {
        m.comp[s].cells[0] = std::to_string(s);
        m.comp[s].cells[2] = types.empty() ? "PM-330" : types[static_cast<size_t>(s - 1)];
        m.comp[s].cells[3] = "1";
        m.slots[s].poll = 1;
    }
    kalvor::nach_zap(m, 1);
}

// A poll answer: status byte then the values.
inline Bytes poll_answer(uint8_t status, std::vector<float> values) {
    Bytes d{status};
    for (float v : values) kalvor::put_f32(d, v);
    return kalvor::build_answer(kalvor::kCmdPoll, d);
}

struct Harness {
    kalvor::DeviceModel m;
    Recorder ui;
    ScriptPort port;
    kalvor::Engine engine{m, ui};

    Harness() { engine.set_port(&port); }

    // The panels the operator sees; all others are hidden.
    void show(std::set<int> slots) {
        for (int s = 1; s <= kalvor::kSlots; ++s) engine.set_panel_shown(s, slots.count(s) > 0);
    }

    void ticks(int n) {
        for (int i = 0; i < n; ++i) engine.tick();
    }
    // Ticks until the next request is written (at most `limit` ticks); returns it.
    Bytes next_request(int limit = 40) {
        std::size_t before = port.sent.size();
        for (int i = 0; i < limit && port.sent.size() == before; ++i) engine.tick();
        return port.sent.size() > before ? port.sent.back() : Bytes{};
    }
    static int address(const Bytes& req) { return req.empty() ? 0 : req[0] - 0xA0; }
    static int command(const Bytes& req) { return req.size() < 4 ? 0 : req[3]; }
};

}  // namespace enginetest
