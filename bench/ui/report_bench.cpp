// SPDX-License-Identifier: GPL-3.0-or-later
// A month's report: gathering it from an SQLite history (4464 records of 10 minutes, every
// signal of the demo's first instrument) and drawing its PDF pages. The goal is under 2 s for
// the whole.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "history/sqlite_history.h"
#include "printout/report_pdf.h"
#include "report/report_data.h"
#include "sim/demo_files.h"

namespace {

// A model with the demo types and object, and an SQLite history in a fresh folder holding one
// month of ten-minute records for instrument 1.
struct Month {
    kalvor::DeviceModel m;
    std::unique_ptr<kalvor::SqliteHistory> h;
    std::string dir;
    // Both ends are whole minutes, 31 × 1440 = 44640 apart.
    int64_t from = kalvor::civil_minute({2026, 3, 1, 0, 0, 0});
    int64_t to = kalvor::civil_minute({2026, 4, 1, 0, 0, 0});
    Month() {
        char tmpl[] = "/tmp/kalvor-report-bench-XXXXXX";
        // mkdtemp replaces the six X characters with a unique suffix and creates the folder.
        dir = ::mkdtemp(tmpl);
        kalvor::make_demo_types(m);
        kalvor::make_demo_object(m);
        h = std::move(*kalvor::SqliteHistory::open(dir + "/history.sqlite"));
        const kalvor::HistoryInstrument key{1, m.slots[1].data_dir.str()};
        // One value is written per shown sensor of instrument 1's type.
        const int nvis = m.types[kalvor::findtip(m, 1)].nvis;
        // 31 × 144 = 4464 records at from + 10·i, numbered from 1; the last falls at from + 44630,
        // inside the range.
        for (int i = 0; i < 31 * 144; ++i) {
            kalvor::HistoryRecord r{from + i * 10, i + 1, {}};
            for (int k = 1; k <= nvis; ++k)
                r.values.push_back(static_cast<float>(7 + k + 1.7 * std::sin(i / (40.0 + k))));
            h->add(key, r);
        }
        (void)h->flush();
    }
    ~Month() {
        h.reset();
        std::filesystem::remove_all(dir);
    }
};

// The month is built on the first call, after main's QApplication exists and only when a benchmark
// runs, and it lives until the program exits.
Month& month() {
    static Month m;
    return m;
}

void BM_GatherMonth(benchmark::State& state) {
    Month& mo = month();
    for (auto _ : state) {
        auto d = kalvor::make_report(mo.m, 1, *mo.h, mo.from, mo.to);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_GatherMonth)->Unit(benchmark::kMillisecond);

// Times gathering and drawing together; pdf_bytes keeps the last iteration's size, 0 when no PDF
// comes back.
void BM_MonthReportPdf(benchmark::State& state) {
    Month& mo = month();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto d = kalvor::make_report(mo.m, 1, *mo.h, mo.from, mo.to);
        auto pdf = kalvor::printout::report_pdf(*d);
        bytes = pdf ? pdf->size() : 0;
    }
    state.counters["pdf_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_MonthReportPdf)->Unit(benchmark::kMillisecond);

}  // namespace

// No shared setup is built here; month() makes the data on first use.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
