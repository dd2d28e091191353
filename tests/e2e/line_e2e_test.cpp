// The command engine against the simulated instruments over a real pseudo-terminal. The engine
// counts time in ticks; these tests step it every 10 ms instead of 100 ms while the simulator
// answers within a couple of milliseconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "comm/command_engine.h"
#include "comm/pty.h"
#include "comm/serial_port.h"
#include "sim/demo_files.h"
#include "sim/sim_driver.h"
#include "sim/sim_line.h"

using namespace kalvor;

namespace {

uint32_t bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

struct Decoded {
    int slot;
    std::vector<float> values;
};

struct Front : EngineFrontEnd {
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

    Line() {
        make_demo_types(m);
        make_demo_object(m);
        m.comp[3].cells[2] = "m-pH4";
        m.comp[4].cells[2] = "PM-320";
        nach_zap(m, 1);
        ui.m = &m;
        sim = std::make_unique<SimLine>(m);
        sim->at(4).faults.silent = true;
        auto p = PtyPair::open();
        EXPECT_TRUE(p) << p.error();
        pty = std::make_unique<PtyPair>(std::move(*p));
        drv = std::make_unique<SimDriver>(pty->master_fd(), *sim);
        drv->start();
        auto sp = open_serial_port(1, pty->slave_path(), 3);
        EXPECT_TRUE(sp) << sp.error();
        port = std::move(*sp);
        engine = std::make_unique<Engine>(m, ui, clock);
        engine->set_port(port.get());
        engine->set_cf_bin_path("/tmp/kalvor-e2e-cf.bin");
    }
    ~Line() { drv->stop(); }

    // Steps the engine every 10 ms until `done` or `limit_ticks`.
    bool run(const std::function<bool()>& done, int limit_ticks = 2000) {
        for (int i = 0; i < limit_ticks; ++i) {
            engine->tick();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // The values the simulator sent in its last clean poll answer to `address`.
    std::vector<float> last_sent(int address) {
        return drv->locked([&] {
            const SimReading* r = sim->at(address).last_poll();
            return r ? r->values : std::vector<float>{};
        });
    }
};

}  // namespace

TEST(LineE2E, PollsFourInstrumentsAndTakesExactlyWhatWasSent) {
    Line l;
    std::vector<std::string> mismatches;
    l.ui.on_poll = [&](int s) {
        std::vector<float> sent = l.last_sent(s);
        const auto& got = l.ui.decoded.back().values;
        if (sent.size() != got.size()) {
            mismatches.push_back("size " + std::to_string(s));
            return;
        }
        for (std::size_t k = 0; k < sent.size(); ++k)
            if (bits(sent[k]) != bits(got[k])) mismatches.push_back("value " + std::to_string(s));
    };
    l.engine->connect();
    int cycles = 0;
    ASSERT_TRUE(l.run([&] {
        if (l.engine->poll_cycle) {
            l.engine->poll_cycle = 0;
            ++cycles;
        }
        return cycles >= 3;
    }));
    EXPECT_TRUE(mismatches.empty()) << mismatches.front();
    int per_slot[5] = {};
    for (const auto& d : l.ui.decoded) ++per_slot[d.slot];
    EXPECT_GE(per_slot[1], 2);
    EXPECT_GE(per_slot[2], 2);
    EXPECT_GE(per_slot[3], 2);
    EXPECT_EQ(per_slot[4], 0);
    EXPECT_GE(l.ui.given_up.size(), 2u);
    for (int s : l.ui.given_up) EXPECT_EQ(s, 4);
    EXPECT_EQ(l.m.slots[4].val[1], 0.0f);
    // The panels show what arrived, formatted with the slot's decimals.
    EXPECT_EQ(l.engine->panels[3].text[1], format_value(l.m.slots[3].val[1], l.m.slots[3].dec[1]));
}

TEST(LineE2E, SettingsAndParametersSurviveWriteThenRead) {
    Line l;
    l.engine->connect();
    Tslot& s = l.m.slots[1];
    s.por1[1] = 3.25f;
    s.a0[2] = -41.5f;
    s.flt[3] = 9;
    s.ssym[1] = "PH1";
    s.parval[2] = "6.9";
    s.parval[17] = "-15";
    const Tslot written = s;
    l.engine->post(1, kCmdConfigWrite);
    ASSERT_TRUE(l.run([&] { return !l.ui.acks.empty(); }));
    EXPECT_EQ(l.ui.acks.back(), (std::pair<int, int>{1, 0}));
    l.engine->set_param_write_block(encode_param_block(l.m.types[1], s));
    l.engine->post(1, kCmdParamWrite);
    ASSERT_TRUE(l.run([&] { return l.ui.acks.size() == 2; }));
    EXPECT_EQ(l.ui.acks.back(), (std::pair<int, int>{1, 0}));

    // Forget locally, then read back from the instrument.
    s.por1[1] = 0;
    s.a0[2] = 0;
    s.flt[3] = 0;
    s.parval[2] = "";
    s.parval[17] = "";
    l.engine->post(1, kCmdSettingsRead);
    ASSERT_TRUE(l.run([&] { return l.ui.settings == 1; }));
    EXPECT_EQ(s.por1[1], written.por1[1]);
    EXPECT_EQ(s.a0[2], written.a0[2]);
    EXPECT_EQ(s.flt[3], 9);
    EXPECT_EQ(s.ssym[1].str(), "PH1  ");
    EXPECT_EQ(s.parval[2].str(), "    6.9000");
    EXPECT_EQ(s.parval[17].str(), "-15");
    s.parval[17] = "";
    l.engine->post(1, kCmdParamRead);
    ASSERT_TRUE(l.run([&] { return l.ui.params == 1; }));
    EXPECT_EQ(s.parval[17].str(), "-15");
}

TEST(LineE2E, ClockIsSetAndReadBack) {
    Line l;
    l.engine->connect();
    l.engine->post(2, kCmdClockSet);
    ASSERT_TRUE(l.run([&] { return !l.ui.acks.empty(); }));
    EXPECT_EQ(l.ui.acks.back(), (std::pair<int, int>{2, 0}));
    l.engine->post(2, kCmdClockRead);
    ASSERT_TRUE(l.run([&] { return !l.ui.clock.empty(); }));
    EXPECT_EQ(l.ui.clock, "01.03.24  10:05");
}

TEST(LineE2E, NoisyLineKeepsPollingAndAcceptsNothingThatWasNotSent) {
    Line l;
    l.drv->locked([&] {
        l.sim->line_faults().noise = 0.01;
        return 0;
    });
    std::vector<std::string> foreign;
    l.ui.on_poll = [&](int s) {
        const auto& got = l.ui.decoded.back().values;
        bool found = l.drv->locked([&] {
            for (const SimReading& r : l.sim->at(s).polls) {
                if (r.values.size() != got.size()) continue;
                bool same = true;
                for (std::size_t k = 0; k < got.size(); ++k) same = same && bits(r.values[k]) == bits(got[k]);
                if (same) return true;
            }
            return false;
        });
        if (!found) foreign.push_back(std::to_string(s));
    };
    l.engine->connect();
    int cycles = 0;
    ASSERT_TRUE(l.run([&] {
        if (l.engine->poll_cycle) {
            l.engine->poll_cycle = 0;
            ++cycles;
        }
        return cycles >= 6;
    }, 4000));
    EXPECT_TRUE(foreign.empty()) << "values not sent by instrument " << foreign.front();
    EXPECT_GE(l.ui.decoded.size(), 12u);
    // The noise did reach the engine: some answers failed their checks.
    const auto bad = std::count(l.ui.statuses.begin(), l.ui.statuses.end(), "CRC");
    EXPECT_GT(bad, 0);
}
