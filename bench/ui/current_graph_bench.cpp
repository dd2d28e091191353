// The current graph's cost with a full table (10000 samples) and six series drawn: one sampling
// step (shift, new sample, six series refilled, chart replotted) against a bare QCustomPlot
// replot of the same points; and the longest pause of the event loop while a full table is
// autosaved (a 5 ms timer records how late it fires), against the same save done on the
// user-interface thread. Runs on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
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
        st->settings = demo_program_settings();  // interval 1 s, six graphs
        st->settings.records = kGraphSamples;
        st->settings.autosave = 120;
        // A full table in the file, read by the start-up step.
        GraphTable t;
        t.count = kGraphSamples;
        for (int n = 1; n <= kGraphSamples; ++n) {
            t.t[static_cast<std::size_t>(n - 1)] = clock.days - (kGraphSamples - n) / 86400.0;
            for (int j = 1; j <= kGraphColumns; ++j) t.value(n, j) = 5 + (n * j % 97) / 20.0;
        }
        const auto dec = graph_decimals(st->model);
        if (!write_graph_file(st->in_start_dir(kGraphFileName), t, static_cast<int>(dec.size()),
                              dec))
            std::abort();
        graph = std::make_unique<CurrentGraph>(*st, nullptr);
        graph->stop_sampling();
        graph->startup();
        graph->openFor(0);
        graph->onConnectionChanged(true);
        graph->onEngineEvent(ev::PollCycle{});
        QApplication::processEvents();
    }
    ~World() {
        graph.reset();
        std::filesystem::remove_all(dir);
    }
};

World* world = nullptr;

void BM_SamplingStep(benchmark::State& s) {
    CurrentGraph& g = *world->graph;
    for (auto _ : s) {
        world->clock.days += 1.0 / 86400;
        g.tick();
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

// Runs the event loop with a 5 ms timer until `done`, and gives the timer's worst lateness.
template <typename Done>
double worst_lateness_ms(Done done) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    double worst = 0;
    QTimer t;
    t.setTimerType(Qt::PreciseTimer);
    t.setInterval(5);
    QObject::connect(&t, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, (now - last) / 1e6 - 5);
        last = now;
    });
    t.start();
    while (!done()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QApplication::processEvents();
    return worst;
}

void BM_AutosavePause(benchmark::State& s) {
    CurrentGraph& g = *world->graph;
    double worst = 0;
    for (auto _ : s) {
        // The autosave comes due on this step; the loop runs until the save is done.
        world->clock.days += 121.0 / 1440;
        bool started = false;
        const double w = worst_lateness_ms([&] {
            if (!started) {
                started = true;
                g.tick();
                return false;
            }
            if (g.saving()) g.tick();
            return !g.saving();
        });
        worst = std::max(worst, w);
    }
    s.counters["worst_pause_ms"] = worst;
}
BENCHMARK(BM_AutosavePause)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_SaveOnGuiThreadPause(benchmark::State& s) {
    CurrentGraph& g = *world->graph;
    double worst = 0;
    for (auto _ : s) {
        bool saved = false;
        const double w = worst_lateness_ms([&] {
            if (!saved) {
                saved = true;
                QTimer::singleShot(0, [&g] { g.wrtekgr(); });
                return false;
            }
            return true;
        });
        worst = std::max(worst, w);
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
