// SPDX-License-Identifier: GPL-3.0-or-later
// Line health and the traffic trace against the simulated instruments on a pty: what the
// counters and the trace file say is checked against what the simulator did.
#include <charconv>
#include <filesystem>
#include <fstream>

#include "comm/line_health.h"
#include "comm/line_trace.h"
#include "e2e_fixture.h"

using namespace kalvor;
using e2e::Line;

namespace {

struct SimCounts {
    int requests = 0;  // poll requests that reached the instrument
    int answers = 0;   // poll answers it sent
    int clean = 0;     // of them, sent unchanged by the line's faults
};

SimCounts sim_counts(Line& l, int address) {
    return l.drv->locked([&] {
        SimCounts c;
        for (const SimRequest& r : l.sim->requests())
            if (r.address == address && r.command == kCmdPoll) ++c.requests;
        for (const SimReading& r : l.sim->at(address).polls) {
            ++c.answers;
            if (!r.damaged) ++c.clean;
        }
        return c;
    });
}

std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::string shortest(float v) {
    char buf[32];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, p);
}

// Runs `cycles` poll cycles and stops right after instrument 3 answered: nothing is on the way
// then (its answer was taken, the next poll not yet sent), so both ends have seen the same.
bool run_to_quiet(Line& l, int cycles) {
    bool quiet = false;
    l.ui.on_poll = [&, prev = l.ui.on_poll](int s) {
        if (prev) prev(s);
        if (s == 3 && l.ui.cycles >= cycles) quiet = true;
    };
    const bool ok = l.run([&] { return quiet; }, 400 * cycles);
    l.ui.on_poll = nullptr;
    return ok;
}

// On a loaded machine an answer may come so late that the engine has already repeated its
// request: waits (without stepping the engine) until the simulator has read every request.
void settle(Line& l, int sent) {
    for (int i = 0; i < 500; ++i) {
        int got = 0;
        for (int s = 1; s <= 4; ++s) got += sim_counts(l, s).requests;
        if (got >= sent) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/kalvor-trace-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

// Puts a tracing port on the fixture's pty instead of its plain one.
void trace_line(Line& l, const std::string& path, std::size_t limit) {
    l.engine->set_port(nullptr);
    l.port->close();
    auto p = open_serial_port(1, l.pty->slave_path(), 3);
    ASSERT_TRUE(p) << p.error();
    l.port = std::make_unique<TracingPort>(std::move(*p), path, limit);
    l.engine->set_port(l.port.get());
}

}  // namespace

TEST(LineHealthE2E, CountersMatchWhatTheSimulatorDidUnderSilenceAndNoise) {
    Line l;  // instrument 4 is silent
    l.drv->locked([&] {
        l.sim->at(2).faults.noise = 0.05;
        return 0;
    });
    LineHealth h(l.clock);
    l.ui.also = &h;
    l.tick_ms = 15;  // the engine's silence limits well above a loaded machine's delays
    l.engine->connect();
    ASSERT_TRUE(run_to_quiet(l, 6));
    int sent = 0;
    for (int s = 1; s <= 4; ++s) sent += h.counters(s).polls;
    settle(l, sent);

    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE("instrument " + std::to_string(s));
        const LineCounters& c = h.counters(s);
        const SimCounts sim = sim_counts(l, s);
        // Every poll sent reached the instrument: requests are not disturbed on the way out.
        EXPECT_EQ(c.polls, sim.requests);
        // Clean answers are always taken; an answer with only a stray byte in front may be too.
        EXPECT_GE(c.answers, sim.clean);
        EXPECT_LE(c.answers, sim.answers);
        EXPECT_LE(c.answers + c.crc_errors + c.wrong, c.polls);
        // Every poll is a first try or a repetition; every first try ends answered or given up
        // (the last one may still be open).
        const int open = c.polls - c.retries - c.answers - c.gave_up;
        EXPECT_GE(open, 0);
        EXPECT_LE(open, 1);
        EXPECT_EQ(c.commands, 0);
    }
    const LineCounters& silent = h.counters(4);
    EXPECT_EQ(silent.answers, 0);
    EXPECT_EQ(silent.crc_errors + silent.wrong, 0);
    EXPECT_GE(silent.gave_up, 5);
    EXPECT_EQ(silent.polls - 3 * silent.gave_up, silent.polls % 3);
    EXPECT_FALSE(silent.last_good.has_value());
    EXPECT_EQ(h.good_share(4), 0.0);

    const LineCounters& noisy = h.counters(2);
    const SimCounts noisy_sim = sim_counts(l, 2);
    EXPECT_LT(noisy_sim.clean, noisy_sim.answers);  // the noise did damage answers
    EXPECT_GT(noisy.crc_errors + noisy.wrong, 0);
    EXPECT_GT(noisy.retries, 0);
    ASSERT_TRUE(h.good_share(2).has_value());
    const int ended = noisy.polls - (noisy.polls - noisy.retries - noisy.answers - noisy.gave_up);
    EXPECT_DOUBLE_EQ(*h.good_share(2), static_cast<double>(noisy.answers) / ended);

    for (int s : {1, 3}) {
        EXPECT_EQ(h.counters(s).answers, h.counters(s).polls);
        EXPECT_EQ(h.counters(s).crc_errors + h.counters(s).wrong + h.counters(s).retries, 0);
        EXPECT_EQ(h.good_share(s), 1.0);
        EXPECT_TRUE(h.counters(s).last_good.has_value());
    }
}

TEST(LineTraceE2E, TraceDecodesEveryFrameTheSimulatorSent) {
    Line l;
    TempDir d;
    const std::string path = d.path + "/line.trace";
    trace_line(l, path, kTraceLimitBytes);
    std::vector<std::vector<float>> last(5);
    l.ui.on_poll = [&](int s) { last[s] = l.last_sent(s); };
    l.engine->connect();
    ASSERT_TRUE(run_to_quiet(l, 3));
    l.port->close();

    const auto lines = lines_of(path);
    int requests[5] = {}, answers[5] = {}, silences[5] = {}, other = 0;
    std::string last_answer[5];
    for (const std::string& line : lines) {
        bool known = false;
        for (int s = 1; s <= 4; ++s) {
            const std::string who = "прибор " + std::to_string(s) + ": Опрос датчиков (0x80)";
            if (line.find(" > ") != std::string::npos &&
                line.find("| запрос, " + who) != std::string::npos) {
                ++requests[s];
                known = true;
            }
            if (line.find(" < AA ") != std::string::npos &&
                line.find("| ответ, " + who + ", состояние ") != std::string::npos) {
                ++answers[s];
                last_answer[s] = line;
                known = true;
            }
            // A request that met silence is noted as such (no bytes on that line).
            if (line.find("| нет ответа (прибор " + std::to_string(s) + ")") != std::string::npos) {
                ++silences[s];
                known = true;
            }
        }
        if (!known) ++other;
    }
    EXPECT_EQ(other, 0) << "a frame the trace could not decode";
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE("instrument " + std::to_string(s));
        const SimCounts sim = sim_counts(l, s);
        EXPECT_EQ(requests[s], sim.requests);
        EXPECT_EQ(answers[s], sim.answers);
        // Every silence noted is a request left unanswered; the silent instrument has some.
        EXPECT_LE(silences[s], requests[s] - answers[s]);
        if (s == 4) {
            EXPECT_GT(silences[s], 0);
            continue;
        }
        // The last answer's values, as the trace spells them, are the ones the simulator sent.
        std::string values = "значения";
        for (float v : last[s]) values += " " + shortest(v);
        EXPECT_NE(last_answer[s].find(values), std::string::npos) << last_answer[s];
    }
}

TEST(LineTraceE2E, RotationKeepsTheSizeLimitAndTheNewestLines) {
    Line l;
    TempDir d;
    const std::string path = d.path + "/line.trace";
    const std::size_t limit = 2048;
    trace_line(l, path, limit);
    l.engine->connect();
    ASSERT_TRUE(l.run_cycles(4));
    l.port->close();
    ASSERT_TRUE(std::filesystem::exists(path + ".1"));
    EXPECT_LE(std::filesystem::file_size(path), limit);
    EXPECT_LE(std::filesystem::file_size(path + ".1"), limit);
    // The two files join without a gap: the older one ends where the newer begins.
    const auto older = lines_of(path + ".1"), newer = lines_of(path);
    ASSERT_FALSE(older.empty());
    ASSERT_FALSE(newer.empty());
    EXPECT_LE(older.back().substr(0, 23), newer.front().substr(0, 23));
    // The newest line is the last thing that crossed the line.
    EXPECT_NE(newer.back().find("Опрос датчиков"), std::string::npos) << newer.back();
}
