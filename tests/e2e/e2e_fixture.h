// SPDX-License-Identifier: GPL-3.0-or-later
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

// Archive questions are answered yes.
struct YesToAll : ArchiveWindows {
    bool ask_yes_no(const std::string&) override { return true; }
};

// Records the engine's outcomes; the status line's texts come from the events.
struct Front : EngineListener {
    std::vector<int> finished, absent, stopped;
    bool run_over = false;
    std::vector<std::string> modem_lines;

    const DeviceModel* m = nullptr;
    std::vector<Decoded> decoded;
    std::vector<int> given_up;
    std::vector<EngineEvent> told;  // events that changed the status line
    std::vector<std::pair<int, int>> acks;
    std::string clock;
    int settings = 0, params = 0, cycles = 0;
    std::function<void(int)> on_poll;
    EngineListener* also = nullptr;  // gets every event too

    void on_event(const EngineEvent& e) override {
        if (also) also->on_event(e);
        if (operator_text(e).status) told.push_back(e);
        std::visit([this](const auto& x) { on(x); }, e);
    }

  private:
    template <typename T>
    void on(const T&) {}
    void on(const ev::PollDecoded& p) {
        Decoded d{p.slot, {}};
        for (int k = 1; k <= m->types[numtip(*m, p.slot)].nsens; ++k)
            d.values.push_back(m->slots[p.slot].val[k]);
        decoded.push_back(d);
        if (on_poll) on_poll(p.slot);
    }
    void on(const ev::PollCycle&) { ++cycles; }
    void on(const ev::PollGaveUp& g) { given_up.push_back(g.slot); }
    void on(const ev::Acknowledged& a) { acks.push_back({a.slot, a.result}); }
    void on(const ev::ClockReceived& c) { clock = c.text; }
    void on(const ev::SettingsReceived&) { ++settings; }
    void on(const ev::ParamsReceived&) { ++params; }
    void on(const ev::ArchiveRunEnded&) { run_over = true; }
    void on(const ev::ArchiveFinished& f) { finished.push_back(f.slot); }
    void on(const ev::ArchiveAbsent& a) { absent.push_back(a.slot); }
    void on(const ev::ArchiveStopped& s) { stopped.push_back(s.slot); }
    void on(const ev::ModemLog& l) { modem_lines.push_back(l.line); }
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
    YesToAll answers;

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
        engine->set_archive(&store, &answers);
        engine->set_service_mode(true);
        for (int s = 1; s <= kSlots; ++s) engine->set_panel_shown(s, panel_would_show(m, s));
    }
    ~Line() {
        if (drv) drv->stop();
    }

    // Milliseconds between engine steps. Lines with more latency than a pty (a serial server on
    // the network) step slower, so that the engine's silence limits, counted in steps, stay
    // above the latency of a loaded machine.
    int tick_ms = 10;

    // Steps the engine every `tick_ms` until `done` or `limit_ticks`.
    bool run(const std::function<bool()>& done, int limit_ticks = 2000) {
        for (int i = 0; i < limit_ticks; ++i) {
            engine->step();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(tick_ms));
        }
        return false;
    }
    // Steps until the engine has run past the last shown instrument `cycles` times.
    bool run_cycles(int cycles, int limit_ticks = 2000) {
        const int start = ui.cycles;
        return run([&] { return ui.cycles - start >= cycles; }, limit_ticks);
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
