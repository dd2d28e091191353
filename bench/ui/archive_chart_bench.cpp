// SPDX-License-Identifier: GPL-3.0-or-later
// The archive chart's cost: loading the largest archive file the simulated instruments make
// (60000 records of a PM-330) into the chart table and filling the chart, against reading the
// same bytes with std::ifstream; and the chart's full replot against a bare QCustomPlot replot
// of the same points. Runs on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <filesystem>
#include <fstream>

#include "archive/archive_store.h"
#include "sim/demo_files.h"
#include "sim/sim_line.h"
#include "ui/station/prompts.h"
#include "ui/station/station.h"
#include "ui/trends/archive_chart.h"
#include "ui/trends/qcp.h"

using namespace kalvor;
using namespace kalvor::ui;

namespace {

// Each prompt is answered at once without showing anything: messages are dropped, every
// confirmation is refused and both file pickers return an empty string, so no benchmark waits on a
// user.
struct Quiet : Prompts {
    void message(const QString&) override {}
    bool confirm(const QString&) override { return false; }
    QString open_file(const QString&, const QString&, const QString&) override { return {}; }
    QString save_file(const QString&, const QString&, const QString&) override { return {}; }
};

// One setup shared by every benchmark here: a station with the demo types and object, the archive
// file written once into a scratch folder, and a shown archive chart over `store`, which the load
// benchmarks refill from that file.
struct World {
    Quiet prompts;
    std::unique_ptr<Station> st;
    ArchiveStore store;
    ArchiveWindows windows;
    // `file` is a bare name: the save joins it with `dir`, while arload is given only the name and
    // slot 1, whose data folder is set to `dir` below.
    std::string dir, file = "big.txt";
    std::unique_ptr<station::HistoryQuery> query;  // no history: the chart shows files only
    std::unique_ptr<ArchiveChart> chart;

    World() {
        dir = (std::filesystem::temp_directory_path() / "kalvor-chart-bench").string();
        std::filesystem::create_directories(dir);
        StationOptions o;
        o.prompts = &prompts;
        o.install_files = {dir + "/none.ini"};
        st = std::make_unique<Station>(o);
        make_demo_types(st->model);
        make_demo_object(st->model);
        // The trailing slash lets slot 1's data folder be joined with the bare file name that
        // arload gets later.
        st->model.slots[1].data_dir = dir + "/";
        // A fixed stored geometry gives the chart the same pixel size on every run, so replot
        // times compare across runs.
        st->remember_geometry(StoredWindow::ArchiveChart, {0, 0, 462, 638});
        // The largest archive: every record the simulator can hold, through the line format.
        SimOptions so;
        // The simulator is asked for its largest archive, kSimMaxRecords records.
        so.archive_records = kSimMaxRecords;
        SimLine line(st->model, so);
        // A local store used only to write the file; the chart reads through `store` instead.
        ArchiveStore a;
        int n = 0;
        // Records are numbered from 1 by the pre-increment, each with its stamp as text and all of
        // its values.
        for (const SimRecord& r : line.at(1).archive)
            arline(a, st->model, 1, ++n, stamp_text(r.stamp), r.values.data(),
                   static_cast<int>(r.values.size()));
        // Aborting here keeps any benchmark from timing a missing or partial file.
        if (!arsave(a, dir + "/" + file)) std::abort();
        query = std::make_unique<station::HistoryQuery>(st->model, st->clock());
        chart = std::make_unique<ArchiveChart>(*st, store, *query, nullptr);
        // Showing the chart gives its plot a size, so replots paint on the offscreen platform.
        chart->show();
    }
    // Removes the scratch folder, archive file included.
    ~World() { std::filesystem::remove_all(dir); }
};

// Set by main only while the benchmarks run; each benchmark dereferences it without a check.
World* world = nullptr;

// The floor for the load: each iteration reads the whole file into one string, and bytes per
// second come from the file size times the iteration count.
void BM_IfstreamRead(benchmark::State& s) {
    const std::string path = world->dir + "/" + world->file;
    for (auto _ : s) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        benchmark::DoNotOptimize(bytes);
    }
    s.SetBytesProcessed(s.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_IfstreamRead)->Unit(benchmark::kMillisecond);

// Each iteration reloads the file into the shared store and refills the chart for slot 1; the
// counters show the rows and lines of the last load.
void BM_LoadAndFillChart(benchmark::State& s) {
    for (auto _ : s) {
        if (!arload(world->store, world->st->model, 1, world->file)) std::abort();
        world->chart->setup(1);
    }
    s.counters["rows"] = world->store.chart_rows;
    s.counters["lines"] = world->store.line_count;
}
BENCHMARK(BM_LoadAndFillChart)->Unit(benchmark::kMillisecond);

// Loading and filling happen once before the timed loop, so only the immediate replot is timed.
void BM_ChartReplot(benchmark::State& s) {
    if (!arload(world->store, world->st->model, 1, world->file)) std::abort();
    world->chart->setup(1);
    for (auto _ : s) world->chart->Chart1->replot(QCustomPlot::rpImmediateRefresh);
}
BENCHMARK(BM_ChartReplot)->Unit(benchmark::kMillisecond);

// Copies the points both chart series hold, left there by the benchmarks run before it, into a
// plain plot of the same size with default styling and rescaled axes.
void BM_BareReplot(benchmark::State& s) {
    ArchiveChart& c = *world->chart;
    QCustomPlot plot;
    plot.resize(c.Chart1->size());
    plot.show();
    for (QCPGraph* src : {c.Series1, c.Series2}) {
        QCPGraph* g = plot.addGraph();
        QVector<double> k, v;
        for (const auto& p : *src->data()) {
            k << p.key;
            v << p.value;
        }
        // The keys come from the source's sorted container in order, so they are passed as already
        // sorted.
        g->setData(k, v, true);
    }
    plot.rescaleAxes();
    for (auto _ : s) plot.replot(QCustomPlot::rpImmediateRefresh);
}
BENCHMARK(BM_BareReplot)->Unit(benchmark::kMillisecond);

}  // namespace

// The platform must be chosen before QApplication is built, and World needs the application for
// its widgets; `world` is cleared before `w` is destroyed.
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
