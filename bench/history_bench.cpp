// SPDX-License-Identifier: GPL-3.0-or-later
// The history's costs against the line: a new-only harvest of 144 records from an instrument
// that holds 60 000 against a full harvest, both paced at 9600 baud by the simulator on a
// pseudo-terminal; and inserting 65 535 records against the time the line needs to carry them
// at 115200 baud. Run through bench/history_ratio.sh, which prints the ratios.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "comm/command_engine.h"
#include "comm/pty.h"
#include "comm/serial_port.h"
#include "history/sqlite_history.h"
#include "sim/demo_files.h"
#include "sim/sim_driver.h"
#include "sim/sim_line.h"

using namespace kalvor;

namespace {

std::string scratch_file(const char* name) {
    const auto dir = std::filesystem::temp_directory_path() / "kalvor-history-bench";
    std::filesystem::create_directories(dir);
    const auto path = dir / name;
    for (const char* ext : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + ext);
    return path.string();
}

struct Finished : EngineListener {
    bool done = false;
    void on_event(const EngineEvent& e) override {
        if (std::holds_alternative<ev::ArchiveFinished>(e) ||
            std::holds_alternative<ev::ArchiveStopped>(e))
            done = true;
    }
};

DeviceModel demo() {
    DeviceModel m;
    make_demo_types(m);
    make_demo_object(m);
    return m;
}

// One harvest of instrument 1 over a paced simulator holding `records`; with `known` the
// history holds all but the last `known` records first and the read asks for new ones only.
// Returns the records received.
int harvest(benchmark::State& state, int records, int known_new) {
    DeviceModel sim_model = demo();
    SimOptions o;
    o.archive_records = records - known_new;
    o.baud = 9600;
    SimLine line(sim_model, o);
    auto pty = PtyPair::open();
    if (!pty) {
        state.SkipWithError(pty.error().c_str());
        return 0;
    }
    SimDriver driver(pty->master_fd(), line);
    auto history = SqliteHistory::open(scratch_file("harvest.sqlite"));
    if (!history) {
        state.SkipWithError(history.error().c_str());
        return 0;
    }
    DeviceModel m = demo();
    const HistoryInstrument key{1, m.slots[1].data_dir.str()};
    if (known_new > 0) {
        int n = 0;
        for (const SimRecord& r : line.at(1).archive)
            (*history)->add(key, HistoryRecord{stamp_minute(r.stamp), ++n, r.values});
        (void)(*history)->flush();
        line.grow_archive(1, known_new);
    }
    driver.start();
    auto port = open_serial_port(1, pty->slave_path(), 1);
    if (!port) {
        state.SkipWithError(port.error().c_str());
        return 0;
    }
    ArchiveStore store;
    Finished f;
    Engine e(m, f);
    e.set_port(port->get());
    e.set_archive(&store, nullptr);
    e.set_history(history->get());
    e.set_panel_shown(1, true);
    e.connect();
    // The station's own 100 ms tick: its quiet-line limits count ticks.
    const auto tick = std::chrono::milliseconds(100);
    while (!e.connected()) {
        e.step();
        std::this_thread::sleep_for(tick);
    }
    const auto t0 = std::chrono::steady_clock::now();
    e.start_archive_read(1, known_new > 0);
    while (!f.done) {
        e.step();
        std::this_thread::sleep_for(tick);
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    e.set_port(nullptr);
    driver.stop();
    return store.line_count;
}

// The new-only harvest: the instrument holds 60 000 records, the history all but 144.
void BM_HarvestNewOnly(benchmark::State& state) {
    int got = 0;
    for (auto _ : state) got = harvest(state, 60000, 144);
    state.counters["records"] = got;
}
BENCHMARK(BM_HarvestNewOnly)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// A full harvest of `range(0)` records (the script scales it to 60 000: the stream's time
// grows with its records).
void BM_HarvestFull(benchmark::State& state) {
    int got = 0;
    for (auto _ : state) got = harvest(state, static_cast<int>(state.range(0)), 0);
    state.counters["records"] = got;
}
BENCHMARK(BM_HarvestFull)
    ->Arg(500)
    ->Arg(1000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// 65 535 PM-330 records (four values) into a new history file, in batches of 1000.
void BM_HistoryInsert(benchmark::State& state) {
    std::vector<HistoryRecord> recs;
    for (int n = 1; n <= 65535; ++n)
        recs.push_back({10 * n, n, {7.0f + n % 100 * 0.01f, 20.0f, 6.5f, 21.0f}});
    for (auto _ : state) {
        state.PauseTiming();
        auto h = SqliteHistory::open(scratch_file("insert.sqlite"));
        if (!h) {
            state.SkipWithError(h.error().c_str());
            return;
        }
        const HistoryInstrument key{1, "data/pH1/"};
        state.ResumeTiming();
        for (const auto& r : recs) (*h)->add(key, r);
        if (!(*h)->flush()) state.SkipWithError("flush");
    }
}
BENCHMARK(BM_HistoryInsert)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
