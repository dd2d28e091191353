// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a year of ten-minute records (52 560) from the history into the archive chart (the
// query, the thinning to two points a pixel column, both series and the replot), against a
// bare QCustomPlot replot of the same thinned points. Runs on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <filesystem>

#include "history/sqlite_history.h"
#include "sim/demo_files.h"
#include "ui/station/prompts.h"
#include "ui/station/station.h"
#include "ui/trends/archive_chart.h"
#include "ui/trends/qcp.h"

using namespace kalvor;
using namespace kalvor::ui;

namespace {

// One year of ten-minute records: 365 days × 144 a day = 52560.
constexpr int kYear = 52560;

// Each prompt is answered at once: messages are dropped, confirmations refused, file pickers
// return an empty string.
struct Quiet : Prompts {
    void message(const QString&) override {}
    bool confirm(const QString&) override { return false; }
    QString open_file(const QString&, const QString&, const QString&) override { return {}; }
    QString save_file(const QString&, const QString&, const QString&) override { return {}; }
};

// A station with the demo types and object, an SQLite history holding kYear records of instrument
// 1, and a shown archive chart whose query reads that history.
struct World {
    Quiet prompts;
    std::unique_ptr<Station> st;
    ArchiveStore store;
    std::string dir;
    std::unique_ptr<SqliteHistory> history;
    std::unique_ptr<station::HistoryQuery> query;
    std::unique_ptr<ArchiveChart> chart;

    World() {
        dir = (std::filesystem::temp_directory_path() / "kalvor-history-chart-bench").string();
        // Clearing any leftover folder first makes the history open empty, so it holds exactly
        // kYear records.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        StationOptions o;
        o.prompts = &prompts;
        o.install_files = {dir + "/none.ini"};
        st = std::make_unique<Station>(o);
        make_demo_types(st->model);
        make_demo_object(st->model);
        st->remember_geometry(StoredWindow::ArchiveChart, {0, 0, 462, 638});
        // The history is opened in the scratch folder and aborting on failure keeps the benchmarks
        // from running on an empty chart.
        auto h = SqliteHistory::open(dir + "/history.sqlite");
        if (!h) std::abort();
        history = std::move(*h);
        const HistoryInstrument key{1, st->model.slots[1].data_dir.str()};
        for (int n = 1; n <= kYear; ++n) {
            // The sine's period is 2π·300 ≈ 1885 records, about 13 days of ten-minute records, so
            // the thinned lines still vary across the year.
            const float wave = static_cast<float>(std::sin(n / 300.0));
            // Record n is stamped 10·n and numbered n, so stamps run from 10 to 525600 in steps of
            // 10; two values follow the sine and two stay fixed.
            history->add(key, {10 * n, n, {7.0f + wave, 20.0f + 3 * wave, 6.5f, 21.0f}});
        }
        if (!history->flush()) std::abort();
        query = std::make_unique<station::HistoryQuery>(st->model, st->clock());
        // Attaching the history makes showPeriod read from it rather than from archive files.
        query->set_history(history.get());
        chart = std::make_unique<ArchiveChart>(*st, store, *query, nullptr);
        chart->show();
    }
    // The chart goes first since it reads through the query, and the history is closed before its
    // folder is removed.
    ~World() {
        chart.reset();
        history.reset();
        std::filesystem::remove_all(dir);
    }
};

World* world = nullptr;

void BM_OpenYearFromHistory(benchmark::State& s) {
    for (auto _ : s) {
        // The period 0 to 10·52560 + 10 = 525610 covers every stamp, so each iteration queries,
        // thins and plots the whole year before replotting.
        if (!world->chart->showPeriod(1, 0, 10 * kYear + 10)) std::abort();
        world->chart->Chart1->replot(QCustomPlot::rpImmediateRefresh);
    }
    // The counters give the records the chart took and the points left in the first series after
    // thinning.
    s.counters["records"] = static_cast<double>(world->chart->shown_records().size());
    s.counters["points"] = world->chart->Series1->data()->size();
}
BENCHMARK(BM_OpenYearFromHistory)->Unit(benchmark::kMillisecond);

// Shows the year once before timing, then copies the thinned points of both series into a plain
// plot of the same size and times only its replot.
void BM_BareReplot(benchmark::State& s) {
    ArchiveChart& c = *world->chart;
    if (!c.showPeriod(1, 0, 10 * kYear + 10)) std::abort();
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
        g->setData(k, v, true);
    }
    plot.rescaleAxes();
    for (auto _ : s) plot.replot(QCustomPlot::rpImmediateRefresh);
}
BENCHMARK(BM_BareReplot)->Unit(benchmark::kMillisecond);

}  // namespace

// The offscreen platform is set before QApplication is built, and World is built before the
// benchmarks run.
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
