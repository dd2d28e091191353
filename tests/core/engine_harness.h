#pragma once
// A command engine with a scripted far end: every request written to the line is recorded and
// handed to a responder, whose bytes arrive at the next tick. The front end records what the
// engine shows.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "comm/command_engine.h"
#include "comm/frame.h"
#include "model/default_type.h"

namespace enginetest {

using Bytes = std::vector<uint8_t>;

class ScriptPort : public kalvor::SerialPort {
public:
    std::function<Bytes(const Bytes&)> responder;
    std::vector<Bytes> sent;
    Bytes incoming;

    bool is_open() const override { return true; }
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

struct Recorder : kalvor::EngineFrontEnd {
    std::set<int> shown;
    bool service = false;
    bool archive = false;
    int archive_sel = 1;
    std::map<int, bool> clb;
    std::map<int, int> channel;
    int clb_inst = 1;
    std::vector<std::string> statuses;
    std::vector<std::string> clock_texts, codes, lives, messages, modem_lines;
    std::vector<std::pair<int, int>> acks;
    bool yes = false;  // the answer to every question

    bool ask_yes_no(const std::string&) override { return yes; }

    void set_status(const std::string& t) override { statuses.push_back(t); }
    bool service_mode() const override { return service; }
    bool panel_shown(int s) const override { return shown.count(s) > 0; }
    bool archive_shown() const override { return archive; }
    int archive_selected() const override { return archive_sel; }
    void archive_clock(const std::string& t) override { clock_texts.push_back(t); }
    bool clb_shown(int w) const override {
        auto it = clb.find(w);
        return it != clb.end() && it->second;
    }
    int clb_channel(int w) const override {
        auto it = channel.find(w);
        return it == channel.end() ? -1 : it->second;
    }
    int clb_instrument() const override { return clb_inst; }
    void clb_live(int w, const std::string& t) override { lives.push_back(std::to_string(w) + ":" + t); }
    void clb_code(int w, const std::string& t) override { codes.push_back(std::to_string(w) + ":" + t); }
    void acknowledged(int s, int, int r) override { acks.push_back({s, r}); }
    void message(const std::string& t) override { messages.push_back(t); }
    void modem_log(const std::string& t) override { modem_lines.push_back(t); }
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
