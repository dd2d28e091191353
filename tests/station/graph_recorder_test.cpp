// SPDX-License-Identifier: GPL-3.0-or-later
// The current graph's recording in the station core over the simulated instruments: samples
// are taken while connected, a silent instrument's readings stop being fresh, the file is
// written at closing, and a file that could not be read whole is never written over.
#include "station/graph_recorder.h"

#include "station_fixture.h"

using namespace kalvor;
using namespace stationtest;

namespace {

constexpr double kStart = 46082.0;  // 2026-03-01, days since 1899-12-30

struct GraphStory : ::testing::Test {
    Scratch dir;
    CoreLine line;
    std::vector<station::StationError> failures;
    std::unique_ptr<station::GraphRecorder> rec;

    double now() const { return kStart + static_cast<double>(line.now_ms) / 86400000.0; }
    void make() {
        rec = std::make_unique<station::GraphRecorder>(
            line.model, dir.file(kGraphFileName),
            [this](const station::StationError& e) { failures.push_back(e); });
        line.followers.push_back([this](const EngineEvent& e) {
            if (const auto* c = std::get_if<ev::ConnectionChanged>(&e))
                rec->on_connection(c->connected);
            else
                rec->on_event(e, now());
        });
        rec->set_interval(1);
        rec->startup(now());
    }
    void connect() {
        for (int s = 1; s <= line.model.obj.kvo; ++s) line.engine->set_panel_shown(s, true);
        line.engine->connect();
    }
    // Runs the line, stepping the recorder as the station does, until `samples` were taken.
    bool sample(int samples) {
        const int want = rec->table().count + samples;
        return line.run([&] {
            rec->step(now());
            return rec->table().count >= want;
        });
    }
};

TEST_F(GraphStory, SamplesWhileConnectedWithFreshnessAndWritesAtClosing) {
    make();
    EXPECT_TRUE(rec->loaded());  // no file yet: nothing to lose
    connect();
    ASSERT_TRUE(sample(3));
    const int n = rec->table().count;
    const uint16_t all = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4);
    EXPECT_EQ(rec->table().fresh[static_cast<std::size_t>(n - 1)] & all, all);
    // Instrument 2 falls silent: after the freshness window its samples are gaps.
    line.driver->locked([&] { line.sim.at(2).faults.silent = true; });
    const int64_t silent_from = line.now_ms;
    ASSERT_TRUE(line.run([&] {
        rec->step(now());
        return line.now_ms - silent_from > 15000 && rec->table().count > n;
    }));
    const int m = rec->table().count;
    EXPECT_EQ(rec->table().fresh[static_cast<std::size_t>(m - 1)] & (1u << 2), 0u);
    EXPECT_NE(rec->table().fresh[static_cast<std::size_t>(m - 1)] & (1u << 1), 0u);

    rec->write_file();
    EXPECT_TRUE(failures.empty());
    GraphTable back;
    ASSERT_TRUE(read_graph_file(dir.file(kGraphFileName), back).ok());
    EXPECT_EQ(back.count, m);
}

TEST_F(GraphStory, AFileNotReadWholeIsNeverWrittenOver) {
    {
        std::ofstream out(dir.file(kGraphFileName), std::ios::binary);
        out << "not a date and time\n";
    }
    const std::string before = bytes_of(dir.file(kGraphFileName));
    make();
    ASSERT_FALSE(rec->loaded());
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].kind, station::ErrorKind::Io);
    connect();
    ASSERT_TRUE(sample(1));
    rec->write_file();
    EXPECT_EQ(bytes_of(dir.file(kGraphFileName)), before);
}

}  // namespace
