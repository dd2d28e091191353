// SPDX-License-Identifier: GPL-3.0-or-later
// The current graph's cost with a full table (10000 samples) and six series drawn: one sampling
// step (shift, new sample, six series refilled, chart replotted) against a bare QCustomPlot
// replot of the same points; and the longest pause of the event loop while a full table is
// autosaved (a 5 ms timer records how late it fires), against the same save done on the
// user-interface thread. Runs on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <filesystem>

#include "archive/graph_table.h"
#include "sim/demo_files.h"
#include "ui/station/prompts.h"
#include "ui/station/station.h"
#include "ui/trends/current_graph.h"

using namespace kalvor;
using namespace kalvor::ui;

namespace {

struct Quiet : Prompts {
    void message(const QString&) override {}
    bool confirm(const QString&) override { return false; }
    QString open_file(const QString&, const QString&, const QString&) override { return {}; }
    QString save_file(const QString&, const QString&, const QString&) override { return {}; }
};

struct SteppedClock : Clock {
    double days = 46372.5;
    CivilTime now() const override { return civil_of_days(days); }
};

struct World {
    Quiet prompts;
    SteppedClock clock;
    std::unique_ptr<Station> st;
    std::string dir;
    std::unique_ptr<GraphRecorder> rec;
    std::unique_ptr<CurrentGraph> graph;

    World() {
        dir = (std::filesystem::temp_directory_path() / "kalvor-graph-ui-bench").string();
        std::filesystem::create_directories(dir);
        QDir::setCurrent(QString::fromStdString(dir));
        StationOptions o;
        o.prompts = &prompts;
        o.clock = &clock;
        o.install_files = {dir + "/none.ini"};
        st = std::make_unique<Station>(o);
        make_demo_types(st->model);
        make_demo_object(st->model);
        // 15 instruments of 8 shown sensors: all 120 columns.
        DeviceModel& m = st->model;
        for (int t = 1; t <= m.ntypes; ++t) m.types[t].nvis = 8;
        m.obj.kvo = kSlots;
        for (int sl = 5; sl <= kSlots; ++sl) {
            m.comp[sl] = m.comp[1];
            m.comp[sl].cells[0] = std::to_string(sl);
            m.slots[sl].poll = 1;
        }
        nach_zap(m, 1);
        if (graph_columns(m).size() != kGraphColumns) std::abort();
        // The demo's choices (interval 1 s, six graphs), a full table, no autosave for 2 hours.
        const ProgramSettings s = demo_program_settings();
        GraphChoices c;
        c.interval = s.interval;
        c.records = kGraphSamples;
        c.autosave = 120;
        c.graphs = s.graphs;
        for (std::size_t i = 0; i < c.selectors.size(); ++i)
            c.selectors[i] = s.selectors[i] == kNoSelection ? -1 : s.selectors[i];
        c.date = s.flags & kFlagGraphDate;
        c.time = s.flags & kFlagGraphTime;
        c.seconds = s.flags & kFlagGraphSeconds;
        st->remember_graph_choices(c);
        st->remember_geometry(StoredWindow::CurrentGraph, s.graph);
        // A full table in the file, read by the start-up step.
        GraphTable t;
        t.ensure_rows(kGraphSamples);
        t.count = kGraphSamples;
        for (int n = 1; n <= kGraphSamples; ++n) {
            t.t[static_cast<std::size_t>(n - 1)] = clock.days - (kGraphSamples - n) / 86400.0;
            for (int j = 1; j <= kGraphColumns; ++j) t.value(n, j) = 5 + (n * j % 97) / 20.0;
        }
        const auto dec = graph_decimals(st->model);
        if (!write_graph_file(st->in_start_dir(kGraphFileName), t, static_cast<int>(dec.size()),
                              dec))
            std::abort();
        rec = std::make_unique<GraphRecorder>(*st);
        graph = std::make_unique<CurrentGraph>(*st, *rec, nullptr);
        rec->stop();
        rec->startup();
        graph->openFor(0);
        rec->onConnectionChanged(true);
        rec->onEngineEvent(ev::PollCycle{});
        QApplication::processEvents();
    }
    ~World() {
        graph.reset();
        rec.reset();
        std::filesystem::remove_all(dir);
    }
};

World* world = nullptr;

void BM_SamplingStep(benchmark::State& s) {
    CurrentGraph& g = *world->graph;
    for (auto _ : s) {
        world->clock.days += 1.0 / 86400;
        world->rec->tick();
        g.Chart1->replot(QCustomPlot::rpImmediateRefresh);
    }
    s.counters["samples"] = g.table().count;
    s.counters["points"] = static_cast<double>(g.series[0]->data()->size());
}
BENCHMARK(BM_SamplingStep)->Unit(benchmark::kMillisecond);

void BM_BareReplot(benchmark::State& s) {
    CurrentGraph& c = *world->graph;
    QCustomPlot plot;
    plot.resize(c.Chart1->size());
    plot.show();
    for (QCPGraph* src : c.series) {
        QCPGraph* g = plot.addGraph();
        QVector<double> k, v;
        for (const auto& p : *src->data()) {
            k << p.key;
            v << p.value;
        }
        g->setData(k, v, true);
        g->setScatterStyle(src->scatterStyle());
        g->setPen(src->pen());
    }
    plot.rescaleAxes();
    for (auto _ : s) plot.replot(QCustomPlot::rpImmediateRefresh);
}
BENCHMARK(BM_BareReplot)->Unit(benchmark::kMillisecond);

// Runs the event loop with a 5 ms timer, calls `start` from the loop, and runs on until `done`
// says so; gives the timer's worst lateness in milliseconds.
template <typename Start, typename Done>
double worst_lateness_ms(Start start, Done done) {
    QElapsedTimer clock;
    QEventLoop loop;
    double worst = 0;
    bool started = false;
    qint64 last = 0;
    QTimer t;
    t.setTimerType(Qt::PreciseTimer);
    t.setInterval(5);
    QObject::connect(&t, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        // Only the pauses from the start on count: what other benchmarks left queued does not.
        if (started) worst = std::max(worst, (now - last) / 1e6 - 5);
        if (qEnvironmentVariableIsSet("GRAPH_BENCH_TRACE") && (now - last) / 1e6 > 30)
            std::fprintf(stderr, "late %.1f ms (started %d)\n", (now - last) / 1e6, started);
        last = now;
        if (started && done()) loop.quit();
    });
    QApplication::processEvents();
    QTimer::singleShot(20, [&] {
        started = true;
        start();
    });
    clock.start();
    t.start();
    loop.exec();
    return worst;
}

void BM_AutosavePause(benchmark::State& s) {
    GraphRecorder& g = *world->rec;
    double worst = 0;
    for (auto _ : s) {
        // The autosave comes due on this step (with a new sample and six series redrawn); the
        // loop runs until the save is done.
        world->clock.days += 121.0 / 1440;
        worst = std::max(worst, worst_lateness_ms([&] { g.tick(); },
                                                  [&] {
                                                      g.tick();
                                                      return !g.saving();
                                                  }));
    }
    s.counters["worst_pause_ms"] = worst;
}
BENCHMARK(BM_AutosavePause)->Unit(benchmark::kMillisecond)->Iterations(10);

// The same step with the file written on the user-interface thread.
void BM_SaveOnGuiThreadPause(benchmark::State& s) {
    GraphRecorder& g = *world->rec;
    double worst = 0;
    for (auto _ : s) {
        world->clock.days += 121.0 / 1440;
        worst = std::max(worst, worst_lateness_ms(
                                    [&] {
                                        g.tick();
                                        g.wrtekgr();
                                    },
                                    [] { return true; }));
    }
    s.counters["worst_pause_ms"] = worst;
}
BENCHMARK(BM_SaveOnGuiThreadPause)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    World w;
    world = &w;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    world = nullptr;
    return 0;
}
