// Commands that talk to the instruments through the command engine: poll, settings,
// parameters, clock. The console plays the station's windows.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <thread>

#include "cli/commands.h"
#include "cli/json_dump.h"
#include "cli/station_files.h"
#include "comm/command_engine.h"
#include "comm/frame.h"
#include "model/param_table.h"

namespace kalvor::cli {

namespace {

using nlohmann::json;

// The console front end: panels of polled instruments of known models count as shown, and
// the instrument a command addresses is shown too so that the engine sends to it.
class Console : public ConsoleListener {
  public:
    Console(const DeviceModel& m, bool print_polls) : m_(m), print_polls_(print_polls) {}

    int focus = 0;
    bool gave_up_retries = false;
    bool done = false;
    int result = -1;
    int cycles = 0;
    std::string clock_text;
    const Engine* engine = nullptr;

    bool shows(int s) const { return s == focus || panel_would_show(m_, s); }

  protected:
    void handle(const EngineEvent& e) override {
        if (const auto* p = std::get_if<ev::PollDecoded>(&e))
            return poll_decoded(p->slot, p->status);
        if (const auto* g = std::get_if<ev::PollGaveUp>(&e)) {
            if (print_polls_)
                std::cout
                    << json{{"instrument", g->slot}, {"answer", false}, {"line", status}}.dump()
                    << std::endl;
            return;
        }
        if (std::holds_alternative<ev::PollCycle>(e)) ++cycles;
        if (const auto* c = std::get_if<ev::CommandGaveUp>(&e))
            gave_up_retries = gave_up_retries || c->slot == focus;
        if (const auto* r = std::get_if<ev::SettingsReceived>(&e)) done = done || r->slot == focus;
        if (const auto* r = std::get_if<ev::ParamsReceived>(&e)) done = done || r->slot == focus;
        if (const auto* c = std::get_if<ev::ClockReceived>(&e); c && c->slot == focus) {
            clock_text = c->text;
            done = true;
        }
        if (const auto* k = std::get_if<ev::Acknowledged>(&e); k && k->slot == focus) {
            result = k->result;
            done = true;
        }
    }

  private:
    void poll_decoded(int s, int st) {
        if (!print_polls_) return;
        const Ttip& t = m_.types[numtip(m_, s)];
        json values = json::array();
        for (int k = 1; k <= t.nsens && k <= kSensors; ++k)
            values.push_back(float_json(m_.slots[s].val[k]));
        json texts = json::array();
        if (engine)
            for (int k = 1; k <= kSensors; ++k) texts.push_back(engine->panel(s).text[k]);
        std::cout << json{{"instrument", s}, {"name", m_.slots[s].name.str()}, {"values", values},
                          {"status", st},    {"alarm", (st & 1) != 0},         {"texts", texts},
                          {"line", status}}
                         .dump()
                  << std::endl;
    }

    const DeviceModel& m_;
    bool print_polls_;
};

struct Session {
    Station st;
    std::unique_ptr<SerialPort> port;
};

int usage_instrument(const Args& a, int& n, const DeviceModel& m) {
    if (a.positional.size() != 1) {
        std::cerr << "kalvorctl: команде " << a.command << " нужен номер прибора\n";
        return 2;
    }
    n = std::atoi(a.positional[0].c_str());
    if (n < 1 || n > m.obj.kvo) {
        std::cerr << "kalvorctl: прибора " << a.positional[0]
                  << " нет в объекте (приборов: " << m.obj.kvo << ")\n";
        return 2;
    }
    return 0;
}

}  // namespace

int run_line_commands(const Args& a) {
    static const char* kCommands[] = {"poll",        "read-settings", "write-settings",
                                      "read-params", "write-params",  "clock",
                                      "set-clock"};
    bool known = false;
    for (const char* c : kCommands) known = known || a.command == c;
    if (!known) return -1;

    Station st;
    if (int rc = load_station(a, st); rc != 0) return rc;
    DeviceModel& m = st.model;
    const bool service = is_service_mode(st.install, {a.opt("--service")});
    const bool writes =
        a.command == "write-settings" || a.command == "write-params" || a.command == "set-clock";
    if (writes && !service) {
        std::cerr << "kalvorctl: запись в прибор только в сервисном режиме: укажите --service "
                     "с сервисным кодом установки\n";
        return 1;
    }
    int n = 0;
    if (a.command != "poll")
        if (int rc = usage_instrument(a, n, m); rc != 0) return rc;

    // The parameter texts of the object file are checked before the line is touched.
    std::vector<uint8_t> param_block;
    if (a.command == "write-params") {
        auto block = param_block_from_texts(m.types[numtip(m, n)], m.slots[n]);
        if (!block) {
            std::cerr << "kalvorctl: прибор " << n << ": " << block.error()
                      << "; в прибор ничего не записано\n";
            return 1;
        }
        param_block = std::move(*block);
    }

    auto port = open_station_port(st);
    if (!port) {
        std::cerr << "kalvorctl: " << port.error() << "\n";
        return 1;
    }
    const int tick_ms = std::max(1, std::atoi(a.opt("--tick-ms", "100").c_str()));
    const double timeout = std::atof(a.opt("--timeout", a.command == "poll" ? "0" : "30").c_str());

    Console ui(m, a.command == "poll");
    ui.focus = n;
    Engine e(m, ui);
    ui.engine = &e;
    e.set_service_mode(service);
    for (int s = 1; s <= m.obj.kvo && s <= kSlots; ++s) e.set_panel_shown(s, ui.shows(s));
    e.set_port(port->get());
    e.set_cf_bin_path(st.start_dir + "/cf.bin");

    if (!connect_line(e, tick_ms)) return 1;

    int rc = 0;
    if (a.command == "poll") {
        const int cycles = std::atoi(a.opt("--cycles", "0").c_str());
        bool any = false;
        for (int s = 1; s <= m.obj.kvo; ++s) any = any || ui.shows(s);
        if (!any) {
            std::cerr << "kalvorctl: в объекте нет опрашиваемых приборов известных типов\n";
            rc = 1;
        } else {
            run_engine(e, tick_ms, timeout, [&] { return cycles > 0 && ui.cycles > cycles; });
        }
    } else {
        uint8_t cmd = 0;
        if (a.command == "read-settings") cmd = kCmdSettingsRead;
        if (a.command == "write-settings") cmd = kCmdConfigWrite;
        if (a.command == "read-params") cmd = kCmdParamRead;
        if (a.command == "write-params") {
            cmd = kCmdParamWrite;
            e.set_param_write_block(param_block);
        }
        if (a.command == "clock") cmd = kCmdClockRead;
        if (a.command == "set-clock") cmd = kCmdClockSet;
        e.post(n, cmd);
        bool ok = run_engine(e, tick_ms, timeout, [&] {
            return ui.done || ui.gave_up_retries ||
                   (e.idle() && cmd == kCmdClockRead && !ui.clock_text.empty());
        });
        if (!ok || !ui.done) {
            std::cerr << "kalvorctl: прибор " << n << " не ответил"
                      << (ui.status.empty() ? "" : " (" + ui.status + ")") << "\n";
            rc = 1;
        } else if (cmd == kCmdSettingsRead || cmd == kCmdParamRead) {
            std::cout << slot_json(m, n).dump(2) << std::endl;
        } else if (cmd == kCmdClockRead) {
            std::cout << json{{"instrument", n}, {"clock", ui.clock_text}}.dump() << std::endl;
        } else {
            std::cout << json{{"instrument", n}, {"result", ui.result}, {"line", ui.status}}.dump()
                      << std::endl;
            if (ui.result != 0) rc = 1;
        }
    }
    hang_up(e, tick_ms);
    return rc;
}

}  // namespace kalvor::cli
