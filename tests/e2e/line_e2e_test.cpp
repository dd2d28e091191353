// SPDX-License-Identifier: GPL-3.0-or-later
// The command engine against the simulated instruments over a real pseudo-terminal.
#include "e2e_fixture.h"

using namespace kalvor;
using e2e::bits;
using e2e::Line;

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
    ASSERT_TRUE(l.run_cycles(3));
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
    EXPECT_EQ(l.engine->panel(3).text[1], format_value(l.m.slots[3].val[1], l.m.slots[3].dec[1]));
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
    // The clock read goes out once and its answer is given up after the quiet time (40 ms at
    // these 10 ms steps); the front ends ask again, as the archive manager does after every
    // poll. So does this test while the engine is idle: a simulator held up by a busy machine
    // delays the answer, it does not end the read.
    l.engine->post(2, kCmdClockRead);
    ASSERT_TRUE(l.run([&] {
        if (!l.ui.clock.empty()) return true;
        if (l.engine->idle()) l.engine->post(2, kCmdClockRead);
        return false;
    }));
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
                for (std::size_t k = 0; k < got.size(); ++k)
                    same = same && bits(r.values[k]) == bits(got[k]);
                if (same) return true;
            }
            return false;
        });
        if (!found) foreign.push_back(std::to_string(s));
    };
    l.engine->connect();
    ASSERT_TRUE(l.run_cycles(6, 4000));
    EXPECT_TRUE(foreign.empty()) << "values not sent by instrument " << foreign.front();
    EXPECT_GE(l.ui.decoded.size(), 12u);
    // The noise did reach the engine: some answers failed their checks.
    const auto bad = std::count(l.ui.told.begin(), l.ui.told.end(), EngineEvent{ev::Damaged{}});
    EXPECT_GT(bad, 0);
}

TEST(LineE2E, PortThatDisappearsIsReportedAndNothingBlocks) {
    Line l;
    l.engine->connect();
    ASSERT_TRUE(l.run([&] { return !l.ui.decoded.empty(); }));
    l.drv->stop();
    l.pty->close();  // the far end goes away, as when an adapter is pulled out
    ASSERT_TRUE(l.run([&] { return l.port->lost(); }, 100));
    l.run([] { return false; }, 50);  // keeps ticking without blocking
    EXPECT_NE(std::find(l.ui.told.begin(), l.ui.told.end(), EngineEvent{ev::PortLost{}}),
              l.ui.told.end());
}
