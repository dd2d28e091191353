// SPDX-License-Identifier: GPL-3.0-or-later
// The current-graph file: writing a full table (10000 samples of 120 columns) with wrtekgr
// (formatted, atomic, flushed to disk) and reading it back with rdtekgr, against writing and
// reading the same bytes with plain streams.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "archive/graph_table.h"
#include "model/file_io.h"

using namespace kalvor;

namespace {

struct World {
    std::string dir;
    GraphTable table;
    std::vector<int> dec;
    std::string text;
    World() {
        // A fixed folder under the system temporary directory; the destructor removes it along
        // with every file the benchmarks wrote there.
        dir = (std::filesystem::temp_directory_path() / "kalvor-graph-bench").string();
        std::filesystem::create_directories(dir);
        // The fixed seed 3 makes every run format, write and parse the same bytes.
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> u(-100, 1000);
        table.ensure_rows(kGraphSamples);
        table.count = kGraphSamples;
        for (int n = 1; n <= kGraphSamples; ++n) {
            // The t array is indexed from 0, while value(n, j) below takes 1-based indices. Times
            // step by 1/86400 from 46372, so sample 1 is 46372 + 1/86400 and sample 10000 is about
            // 46372.1157.
            table.t[static_cast<std::size_t>(n - 1)] = 46372.0 + n / 86400.0;
            // Each value is rounded through float, so the table holds only values that a float can
            // represent.
            for (int j = 1; j <= kGraphColumns; ++j)
                table.value(n, j) = static_cast<double>(static_cast<float>(u(rng)));
        }
        // Decimals cycle across columns: columns 0, 1, 2 get 1, 2, 3, and column 3 starts again at
        // 1.
        for (int j = 0; j < kGraphColumns; ++j) dec.push_back(1 + j % 3);
        // The table is formatted once here, so the atomic-write and parse benchmarks reuse the
        // same bytes without paying for formatting.
        text = graph_text(table, kGraphColumns, dec);
    }
    ~World() { std::filesystem::remove_all(dir); }
    std::string path(const char* name) const { return dir + "/" + name; }
};

// This is set only while main's World is alive, and every benchmark dereferences it.
World* world = nullptr;

void BM_Wrtekgr(benchmark::State& s) {
    const std::string p = world->path("graph.txt");
    for (auto _ : s)
        if (!write_graph_file(p, world->table, kGraphColumns, world->dec)) std::abort();
    s.SetBytesProcessed(s.iterations() * static_cast<int64_t>(world->text.size()));
}
BENCHMARK(BM_Wrtekgr)->Unit(benchmark::kMillisecond);

// wrtekgr's two parts: formatting the table, and the atomic write of the formatted bytes.
void BM_GraphText(benchmark::State& s) {
    for (auto _ : s) benchmark::DoNotOptimize(graph_text(world->table, kGraphColumns, world->dec));
}
BENCHMARK(BM_GraphText)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AtomicWrite(benchmark::State& s) {
    const std::string p = world->path("atomic.txt");
    for (auto _ : s)
        if (!write_file_atomic(p, world->text)) std::abort();
}
BENCHMARK(BM_AtomicWrite)->Unit(benchmark::kMillisecond);

// The same bytes with std::ofstream, flushed to disk as the atomic write does.
void BM_OfstreamWriteFsync(benchmark::State& s) {
    const std::string p = world->path("plain.txt");
    for (auto _ : s) {
        {
            // The inner scope closes the stream, which flushes its buffer into the file before the
            // fsync below.
            std::ofstream out(p, std::ios::binary | std::ios::trunc);
            out.write(world->text.data(), static_cast<std::streamsize>(world->text.size()));
        }
        // The stream gives no descriptor, so the file is reopened read-only just to fsync it.
        const int fd = ::open(p.c_str(), O_RDONLY);
        ::fsync(fd);
        ::close(fd);
    }
    s.SetBytesProcessed(s.iterations() * static_cast<int64_t>(world->text.size()));
}
BENCHMARK(BM_OfstreamWriteFsync)->Unit(benchmark::kMillisecond);

void BM_OfstreamWrite(benchmark::State& s) {
    const std::string p = world->path("plain.txt");
    for (auto _ : s) {
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(world->text.data(), static_cast<std::streamsize>(world->text.size()));
    }
}
BENCHMARK(BM_OfstreamWrite)->Unit(benchmark::kMillisecond);

void BM_Rdtekgr(benchmark::State& s) {
    const std::string p = world->path("graph.txt");
    // The file is written once before timing, so the loop measures reads only.
    if (!write_graph_file(p, world->table, kGraphColumns, world->dec)) std::abort();
    // g is reused across iterations, so the samples counter reports the count from the last read.
    GraphTable g;
    for (auto _ : s) {
        if (!read_graph_file(p, g)) std::abort();
        benchmark::DoNotOptimize(g.count);
    }
    s.counters["samples"] = g.count;
}
BENCHMARK(BM_Rdtekgr)->Unit(benchmark::kMillisecond);

// rdtekgr's parsing alone, of the bytes in memory.
void BM_GraphReadText(benchmark::State& s) {
    GraphTable g;
    for (auto _ : s) {
        // This parses the text prepared in World without touching the file system.
        if (!graph_read_text(g, world->text)) std::abort();
        benchmark::DoNotOptimize(g.count);
    }
}
BENCHMARK(BM_GraphReadText)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IfstreamRead(benchmark::State& s) {
    const std::string p = world->path("graph.txt");
    if (!write_graph_file(p, world->table, kGraphColumns, world->dec)) std::abort();
    for (auto _ : s) {
        std::ifstream in(p, std::ios::binary);
        // The whole file is read into a string without parsing: a plain read of the same bytes for
        // comparison.
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_IfstreamRead)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // World must outlive RunSpecifiedBenchmarks, since its destructor deletes the folder the
    // benchmarks write into.
    World w;
    world = &w;
    benchmark::Initialize(&argc, argv);
    // The size of the formatted text goes into the report's context.
    benchmark::AddCustomContext("file_bytes", std::to_string(w.text.size()));
    benchmark::RunSpecifiedBenchmarks();
    world = nullptr;
    return 0;
}
