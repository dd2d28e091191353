// SPDX-License-Identifier: GPL-3.0-or-later
// Commands that talk to the instruments through the command engine: poll, settings,
// parameters, clock. The console plays the station's windows.
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <iostream>
#include <thread>

#include "cli/commands.h"
#include "cli/health_json.h"
#include "cli/json_dump.h"
#include "cli/mqtt_link.h"
#include "cli/option_values.h"
#include "cli/station_files.h"
#include "comm/command_watch.h"
#include "comm/frame.h"
#include "comm/line_pace.h"
#include "model/param_table.h"
#include "mqtt/mqtt_payloads.h"
#include "station/station_core.h"

namespace kalvor::cli {

namespace {

using nlohmann::json;

// The console front end: panels of polled instruments of known models count as shown, and
// the instrument a command addresses is shown too so that the engine sends to it.
class Console : public ConsoleListener {
  public:
    // print_polls is true only for the poll command. With it, each decoded or given-up poll prints
    // one JSON line on stdout.
    Console(const DeviceModel& m, bool print_polls) : m_(m), print_polls_(print_polls) {}

    // The instrument the command addresses. It stays 0 for poll, which takes no instrument number.
    int focus = 0;
    // The poll stop test compares this with cycles × shown instruments.
    int polls_done = 0;  // polls answered or given up
    // Set only by ClockReceived events for the focus instrument. A non-empty text ends a clock
    // read.
    std::string clock_text;
    CommandWatch watch;
    // The first outcome the watch reports is kept; later events do not replace it.
    std::optional<CommandOutcome> outcome;
    // Filled in after the core is built, because the core is constructed with this console. Until
    // then the "texts" array of a poll line stays empty.
    const station::StationCore* core = nullptr;

    // The focus counts as shown even when panel_would_show says no, so the engine sends to it.
    bool shows(int s) const { return s == focus || panel_would_show(m_, s); }

  protected:
    void handle(const EngineEvent& e) override {
        if (!outcome)
            if (auto o = watch.on_event(e)) outcome = o;
        // A decoded poll is counted even when nothing is printed, so --cycles also works without
        // output.
        if (const auto* p = std::get_if<ev::PollDecoded>(&e)) {
            ++polls_done;
            // The reading is of the moment its answer arrived.
            return poll_decoded(p->slot, p->status, ev::arrival_wall_ms(*p, wall_ms()));
        }
        if (const auto* g = std::get_if<ev::PollGaveUp>(&e)) {
            ++polls_done;
            if (print_polls_)
                std::cout
                    << json{{"instrument", g->slot}, {"answer", false}, {"line", status}}.dump()
                    << std::endl;
            return;
        }
        // Clock answers from any other instrument are ignored.
        if (const auto* c = std::get_if<ev::ClockReceived>(&e); c && c->slot == focus)
            clock_text = c->text;
    }

  private:
    // "alarm" is bit 0 of the status. "values" lists the type's sensors up to kSensors, while
    // "texts" always lists kSensors panel entries.
    void poll_decoded(int s, int st, int64_t t_ms) {
        if (!print_polls_) return;
        const Ttip& t = m_.types[numtip(m_, s)];
        json values = json::array();
        for (int k = 1; k <= t.nsens && k <= kSensors; ++k)
            values.push_back(float_json(m_.slots[s].val[k]));
        json texts = json::array();
        if (core)
            for (int k = 1; k <= kSensors; ++k) texts.push_back(core->engine().panel(s).text[k]);
        std::cout << json{{"instrument", s}, {"name", m_.slots[s].name.str()}, {"values", values},
                          {"status", st},    {"alarm", (st & 1) != 0},         {"texts", texts},
                          {"line", status},  {"time", iso_local_ms(t_ms)},     {"t_ms", t_ms}}
                         .dump()
                  << std::endl;
    }

    const DeviceModel& m_;
    bool print_polls_;
};

// The single positional word must be a whole decimal number from 1 to the object's instrument
// count. "3x", "0" and one past kvo are refused with exit code 2, the code for a wrong call.
int usage_instrument(const Args& a, int& n, const DeviceModel& m) {
    if (a.positional.size() != 1) {
        std::cerr << "kalvorctl: команде " << a.command << " нужен номер прибора\n";
        return 2;
    }
    n = 0;
    const std::string& t = a.positional[0];
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (ec != std::errc() || p != t.data() + t.size() || n < 1 || n > m.obj.kvo) {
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
    // Any other command returns -1 before any file is loaded.
    for (const char* c : kCommands) known = known || a.command == c;
    if (!known) return -1;

    station::StationObject st;
    if (int rc = load_station(a, st); rc != 0) return rc;
    DeviceModel& m = st.model;
    const bool service = is_service_mode(st.install, {a.opt("--service")});
    const bool writes =
        a.command == "write-settings" || a.command == "write-params" || a.command == "set-clock";
    // Write commands are refused before the port is opened, so nothing reaches an instrument
    // without the service code.
    if (writes && !service) {
        std::cerr << "kalvorctl: запись в прибор только в сервисном режиме: укажите --service "
                     "с сервисным кодом установки\n";
        return 1;
    }
    int n = 0;
    // poll takes no instrument, so n stays 0 for it.
    if (a.command != "poll")
        if (int rc = usage_instrument(a, n, m); rc != 0) return rc;

    // The parameter texts of the object file are checked before the line is touched.
    std::vector<uint8_t> param_block;
    // A bad parameter text ends the run here, before the port is opened, so the instrument is left
    // untouched.
    if (a.command == "write-params") {
        auto block = param_block_from_texts(m.types[numtip(m, n)], m.slots[n]);
        if (!block) {
            std::cerr << "kalvorctl: прибор " << n << ": " << block.error()
                      << "; в прибор ничего не записано\n";
            return 1;
        }
        param_block = std::move(*block);
    }

    // The tick defaults to 100 ms within 1..60000. The timeout defaults to 0 for poll, meaning no
    // limit, and 30 s otherwise. A cycles value of 0 sets no cycle limit.
    auto tick_ms = int_option(a, "--tick-ms", 100, 1, 60000);
    auto timeout = seconds_option(a, "--timeout", a.command == "poll" ? 0 : 30);
    auto cycles = int_option(a, "--cycles", 0, 0, 1000000);
    // Only the first bad option is reported, and the exit code is 2.
    for (const std::string* bad :
         {tick_ms ? nullptr : &tick_ms.error(), timeout ? nullptr : &timeout.error(),
          cycles ? nullptr : &cycles.error()})
        if (bad) {
            std::cerr << "kalvorctl: " << *bad << "\n";
            return 2;
        }

    // The station's core on the console: polls are published as the station publishes them.
    Console ui(m, a.command == "poll");
    ui.focus = n;
    station::CoreSetup setup = core_setup(st, a, service);
    setup.with_history = false;
    setup.with_mqtt = a.command == "poll";
    station::StationCore core(std::move(setup), ui);
    ui.core = &core;
    if (Status opened = open_station_port(core, st); !opened) {
        std::cerr << "kalvorctl: " << opened.error() << "\n";
        return 1;
    }
    for (const station::Notice& note : core.take_start_notices()) ui.on_notice(note);
    // Publishing can already have failed while the core was starting. That failure is remembered
    // for the exit code.
    bool mqtt_failed = core.publishing_failed();
    // finish releases the publisher and flushes it. It runs on every path after connect_line is
    // tried; an mqtt_failed result turns a successful run into kExitNotPublished.
    auto finish = [&] {
        auto p = core.release_publisher();
        if (!finish_publishing(p)) mqtt_failed = true;
    };
    // Only slots up to kSlots get a shown flag, even if the object lists more instruments.
    for (int s = 1; s <= m.obj.kvo && s <= kSlots; ++s) core.set_panel_shown(s, ui.shows(s));
    core.set_cf_bin_path(st.start_dir + "/cf.bin");
    if (!connect_line(core, ui, *tick_ms)) {
        finish();
        return 1;
    }

    int rc = 0;
    if (a.command == "poll") {
        int shown = 0;
        // Counts every shown instrument, including the extra-shown focus, so the stop test below
        // can use cycles × shown.
        for (int s = 1; s <= m.obj.kvo; ++s) shown += ui.shows(s) ? 1 : 0;
        if (shown == 0) {
            std::cerr << "kalvorctl: в объекте нет опрашиваемых приборов известных типов\n";
            rc = 1;
        } else {
            // A cycle is one answered or given-up poll of every shown instrument; the run ends
            // with the last poll of the last cycle, before another is sent. With --reconnect a
            // lost port is opened again and polling goes on.
            const auto started = std::chrono::steady_clock::now();
            auto left = [&] {
                // A return of 0 means no limit. Otherwise at least 1 ms is returned: with a 10 s
                // limit and 10.5 s used, 0.001 comes back instead of a zero that would read as
                // unlimited.
                if (*timeout <= 0) return 0.0;
                const double used =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
                        .count();
                return std::max(0.001, *timeout - used);
            };
            for (;;) {
                const RunEnd end = run_engine(core, *tick_ms, left(), [&] {
                    // With --cycles 2 and 3 shown instruments, the run stops once 6 polls are
                    // answered or given up.
                    return *cycles > 0 && ui.polls_done >= *cycles * shown;
                });
                if (end == RunEnd::PortLost && a.has("--reconnect")) {
                    // The reopen gets only the time left. If it fails, the run ends with code 1.
                    if (reopen_line(core, ui, st, *tick_ms, left())) continue;
                    rc = 1;
                    break;
                }
                // For poll, reaching the time limit is a normal end and keeps rc 0.
                if (end != RunEnd::TimedOut) rc = run_failure(end, "опрос");
                break;
            }
        }
        if (a.has("--stats"))
            std::cout << line_health_json(m, core.line_health()).dump() << std::endl;
    } else {
        uint8_t cmd = 0;
        if (a.command == "read-settings") cmd = kCmdSettingsRead;
        if (a.command == "write-settings") cmd = kCmdConfigWrite;
        if (a.command == "read-params") cmd = kCmdParamRead;
        if (a.command == "write-params") {
            cmd = kCmdParamWrite;
            // The block is handed to the core before the command is posted, so it is there when
            // the write is sent.
            core.set_param_write_block(param_block);
        }
        if (a.command == "clock") cmd = kCmdClockRead;
        if (a.command == "set-clock") cmd = kCmdClockSet;
        // The watch starts before the post so that it sees every event the command causes.
        ui.watch.start(n, cmd);
        core.post(n, cmd);
        // The clock read is sent once by the engine; a lost or damaged answer is asked for
        // again after the line went quiet, up to the retry limit.
        int clock_tries = 1;
        const RunEnd end = run_engine(core, *tick_ms, *timeout, [&] {
            // Commands other than the clock read end as soon as the watch has an outcome.
            if (cmd != kCmdClockRead) return ui.outcome.has_value();
            if (!ui.clock_text.empty() || ui.outcome) return true;
            // A quiet engine with no clock text means the answer was lost. The read is posted
            // again, up to 5 sends in all, and then a NoAnswer outcome is made up to end the run.
            if (core.engine().idle()) {
                if (clock_tries >= 5) {
                    ui.outcome = CommandOutcome{CommandEnd::NoAnswer, n, cmd, 0};
                    return true;
                }
                ++clock_tries;
                core.post(n, cmd);
            }
            return false;
        });
        // A received clock text counts as success, whatever the watch decided.
        if (cmd == kCmdClockRead && !ui.clock_text.empty()) {
            std::cout << json{{"instrument", n}, {"clock", ui.clock_text}}.dump() << std::endl;
        } else if (!ui.outcome) {
            // With no outcome, the run ended some other way, such as a timeout or a lost port, and
            // run_failure turns that into the exit code.
            rc = run_failure(end, "прибор " + std::to_string(n));
        } else if (ui.outcome->end == CommandEnd::Done) {
            // Successful reads print the slot's JSON from the model. Writes print result 0 with
            // the line status.
            if (cmd == kCmdSettingsRead || cmd == kCmdParamRead)
                std::cout << slot_json(m, n).dump(2) << std::endl;
            else
                std::cout << json{{"instrument", n}, {"result", 0}, {"line", ui.status}}.dump()
                          << std::endl;
        } else {
            // A refusal also prints the instrument's result code on stdout, then the reason on
            // stderr.
            if (ui.outcome->end == CommandEnd::Refused)
                std::cout << json{{"instrument", n},
                                  {"result", ui.outcome->result},
                                  {"line", ui.status}}
                                 .dump()
                          << std::endl;
            std::cerr << "kalvorctl: " << outcome_text(*ui.outcome) << "\n";
            rc = 1;
        }
    }
    // The line is hung up before the publisher is flushed. with_publishing then combines the line
    // result with the publishing failure.
    hang_up(core, *tick_ms);
    finish();
    return with_publishing(rc, mqtt_failed);
}

}  // namespace kalvor::cli
