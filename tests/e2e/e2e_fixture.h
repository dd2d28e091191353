#pragma once
// The command engine against the simulated instruments over a real pseudo-terminal. The engine
// counts time in ticks; these tests step it every 10 ms instead of 100 ms while the simulator
// answers within a couple of milliseconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include "archive/archive_store.h"
#include "comm/command_engine.h"
#include "comm/pty.h"
#include "comm/serial_port.h"
#include "sim/demo_files.h"
#include "sim/sim_driver.h"
#include "sim/sim_line.h"
#include "sim/sim_modem.h"

namespace e2e {

using namespace kalvor;

inline uint32_t bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

struct Decoded {
    int slot;
    std::vector<float> values;
};

struct Front : EngineFrontEnd {
    // Archive manager selector (slots), questions answered yes.
    std::vector<int> selector;
    std::size_t at = 0;
    std::vector<int> finished, absent, stopped;
    bool run_over = false;
    std::vector<std::string> modem_lines;
    int archive_select_next() override {
        if (at + 1 >= selector.size()) return 0;
        return selector[++at];
    }
    void archive_run_ended() override { run_over = true; }
    void archive_finished(int s) override { finished.push_back(s); }
    void archive_absent(int s) override { absent.push_back(s); }
    void archive_stopped(int s) override { stopped.push_back(s); }
    bool ask_yes_no(const std::string&) override { return true; }
    void modem_log(const std::string& l) override { modem_lines.push_back(l); }
    int detect_row = 1;
    int comp_selected_row() const override { return detect_row; }

    const DeviceModel* m = nullptr;
    bool service = true;
    std::vector<Decoded> decoded;
    std::vector<int> given_up;
    std::vector<std::string> statuses;
    std::vector<std::pair<int, int>> acks;
    std::string clock;
    int settings = 0, params = 0;
    std::function<void(int)> on_poll;

    void set_status(const std::string& t) override { statuses.push_back(t); }
    bool service_mode() const override { return service; }
    bool panel_shown(int s) const override { return panel_would_show(*m, s); }
    void poll_decoded(int s, int) override {
        Decoded d{s, {}};
        for (int k = 1; k <= m->types[numtip(*m, s)].nsens; ++k) d.values.push_back(m->slots[s].val[k]);
        decoded.push_back(d);
        if (on_poll) on_poll(s);
    }
    void gave_up(int s) override { given_up.push_back(s); }
    void acknowledged(int s, int, int r) override { acks.push_back({s, r}); }
    void clock_received(int, const std::string& t) override { clock = t; }
    void settings_received(int) override { ++settings; }
    void params_received(int) override { ++params; }
};

struct FixedClock : Clock {
    CivilTime t{2024, 3, 1, 10, 5, 0};
    CivilTime now() const override { return t; }
};

// Four instruments: PM-330, PM-310, the generic m-pH4, and a PM-320 that stays silent.
struct Line {
    DeviceModel m;
    Front ui;
    FixedClock clock;
    std::unique_ptr<SimLine> sim;
    std::unique_ptr<PtyPair> pty;
    std::unique_ptr<SimDriver> drv;
    std::unique_ptr<SerialPort> port;
    std::unique_ptr<Engine> engine;

    std::optional<SimModem> modem;
    ArchiveStore store;

    explicit Line(SimOptions opt = {}, bool with_modem = false) {
        make_demo_types(m);
        make_demo_object(m);
        m.comp[3].cells[2] = "m-pH4";
        m.comp[4].cells[2] = "PM-320";
        nach_zap(m, 1);
        ui.m = &m;
        if (with_modem) {
            m.obj.phone = "5551234";
            m.obj.modem_init = "ATZ";
            m.obj.dial = 1;
        }
        sim = std::make_unique<SimLine>(m, opt);
        sim->at(4).faults.silent = true;
        SimEndpoint* far = sim.get();
        if (with_modem) {
            SimModemOptions mo;
            mo.phone = m.obj.phone;
            // The engine runs ten times faster here, so the escape's guard silence shrinks too.
            mo.guard_ms = 300;
            modem.emplace(*sim, mo);
            far = &*modem;
        }
        auto p = PtyPair::open();
        EXPECT_TRUE(p) << p.error();
        pty = std::make_unique<PtyPair>(std::move(*p));
        drv = std::make_unique<SimDriver>(pty->master_fd(), *far);
        drv->start();
        auto sp = open_serial_port(1, pty->slave_path(), 3);
        EXPECT_TRUE(sp) << sp.error();
        port = std::move(*sp);
        engine = std::make_unique<Engine>(m, ui, clock);
        engine->set_port(port.get());
        engine->set_cf_bin_path("/tmp/kalvor-e2e-cf.bin");
        engine->set_archive(&store);
    }
    ~Line() {
        if (drv) drv->stop();
    }

    // Steps the engine every 10 ms until `done` or `limit_ticks`.
    bool run(const std::function<bool()>& done, int limit_ticks = 2000) {
        for (int i = 0; i < limit_ticks; ++i) {
            if (engine->modem_timer_on())
                engine->modem_tick();
            else if (engine->engine_timer_on())
                engine->tick();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Steps until the engine has run past the last shown instrument `cycles` times.
    bool run_cycles(int cycles, int limit_ticks = 2000) {
        int seen = 0;
        return run([&] {
            if (engine->poll_cycle) {
                engine->poll_cycle = 0;
                ++seen;
            }
            return seen >= cycles;
        }, limit_ticks);
    }
    // The values the simulator sent in its last clean poll answer to `address`.
    std::vector<float> last_sent(int address) {
        return drv->locked([&] {
            const SimReading* r = sim->at(address).last_poll();
            return r ? r->values : std::vector<float>{};
        });
    }
};

}  // namespace e2e
