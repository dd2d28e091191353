// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and writing a full object file (15 PM-330 instruments, calibration tables filled),
// in memory and on disk, against plain std::ifstream / std::ofstream copies of the same bytes.
// bench/object_file_ratio.sh turns the results into read and write ratios.
//
// Files go to a fresh folder, removed at the end, under $KALVOR_BENCH_DIR when set or else the
// system temporary folder; fsync costs depend on the file system, so the folder is printed in
// the context.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/default_type.h"
#include "model/object_file.h"

namespace {

using kalvor::Bytes;
using kalvor::DeviceModel;

std::string g_dir;

std::string file_in_dir(const char* name) {
    return g_dir + "/" + name;
}

// The largest object a station holds: 15 instruments of the default type, each with a full
// two-column calibration table for every sensor.
const DeviceModel& full_object() {
    static const DeviceModel m = [] {
        DeviceModel d;
        d.types[1] = kalvor::default_type();
        d.ntypes = 1;
        d.obj.name = "Водоподготовка, цех 2";
        d.obj.com = 1;
        d.obj.speed = 3;
        d.obj.modem_init = "ATZ";
        d.obj.kvo = kalvor::kSlots;
        for (int s = 1; s <= kalvor::kSlots; ++s) {
            const std::string n = std::to_string(s);
            d.comp[s] = kalvor::CompRow{{n, "Ввод воды " + n, "PM-330", "1", "data/pH" + n + "/"}};
            d.slots[s].pan_x = 20 + 190 * ((s - 1) % 5);
            d.slots[s].pan_y = 60 + 250 * ((s - 1) / 5);
        }
        kalvor::nach_zap(d, 1);
        const char* ph[kalvor::kCalPoints] = {"4.01", "6.86", "9.18", "10.01", "12.45"};
        const char* code[kalvor::kCalPoints] = {"1520", "2010", "2405", "2530", "2877"};
        for (int s = 1; s <= kalvor::kSlots; ++s)
            for (int j = 1; j <= d.types[1].nsens; ++j)
                for (int p = 1; p <= kalvor::kCalPoints; ++p) {
                    d.slots[s].clb[1][p][j] = ph[p - 1];
                    d.slots[s].clb[2][p][j] = code[p - 1];
                }
        return d;
    }();
    return m;
}

const Bytes& full_object_bytes() {
    static const Bytes b = kalvor::encode_object(full_object());
    return b;
}

void set_bytes(benchmark::State& state) {
    const auto n = static_cast<int64_t>(full_object_bytes().size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
    state.counters["file_bytes"] = static_cast<double>(n);
}

bool fsync_path(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// --- In memory ---

void BM_DecodeObject(benchmark::State& state) {
    const Bytes& in = full_object_bytes();
    DeviceModel m = full_object();
    for (auto _ : state) {
        auto r = kalvor::decode_object(in.data(), in.size(), m);
        if (!r) state.SkipWithError(r.error().c_str());
        benchmark::DoNotOptimize(m.obj.kvo);
    }
    set_bytes(state);
}
BENCHMARK(BM_DecodeObject);

void BM_EncodeObject(benchmark::State& state) {
    const DeviceModel& m = full_object();
    for (auto _ : state) {
        Bytes out = kalvor::encode_object(m);
        benchmark::DoNotOptimize(out.data());
    }
    set_bytes(state);
}
BENCHMARK(BM_EncodeObject);

// --- On disk: the object file functions ---

void BM_RdfCfg(benchmark::State& state) {
    const std::string path = file_in_dir("read.dt");
    DeviceModel m = full_object();
    if (!kalvor::wrf_cfg(path, m)) state.SkipWithError("cannot write the test file");
    for (auto _ : state) {
        auto r = kalvor::rdf_cfg(path, m);
        if (!r) state.SkipWithError(r.error().c_str());
        benchmark::DoNotOptimize(m.obj.kvo);
    }
    set_bytes(state);
}
BENCHMARK(BM_RdfCfg)->UseRealTime();

// Temporary file, write, fsync, rename, fsync of the folder: the fsyncs dominate.
void BM_WrfCfgAtomicFsync(benchmark::State& state) {
    const std::string path = file_in_dir("write.dt");
    DeviceModel m = full_object();
    for (auto _ : state) {
        auto st = kalvor::wrf_cfg(path, m);
        if (!st) state.SkipWithError(st.error().c_str());
    }
    set_bytes(state);
}
BENCHMARK(BM_WrfCfgAtomicFsync)->UseRealTime();

// --- On disk: plain stream copies of the same bytes, the baseline ---

void BM_IfstreamRead(benchmark::State& state) {
    const std::string path = file_in_dir("plain_read.dt");
    {
        const Bytes& b = full_object_bytes();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    std::vector<char> buf;
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        const auto size = static_cast<std::size_t>(in.tellg());
        in.seekg(0);
        buf.resize(size);
        in.read(buf.data(), static_cast<std::streamsize>(size));
        if (!in) state.SkipWithError("ifstream read failed");
        benchmark::DoNotOptimize(buf.data());
    }
    set_bytes(state);
}
BENCHMARK(BM_IfstreamRead)->UseRealTime();

// A new file is what the atomic write makes too. Overwriting truncates a file that has data,
// and ext4 then starts writing it back at close (its replace-by-truncate safeguard), so that
// case costs most of an fsync even without one.
enum class Target { NewFile, Overwrite };

void BM_OfstreamWrite(benchmark::State& state, Target target, bool sync) {
    const std::string path = file_in_dir("plain_write.dt");
    const Bytes& b = full_object_bytes();
    for (auto _ : state) {
        if (target == Target::NewFile) std::remove(path.c_str());
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(b.data()),
                      static_cast<std::streamsize>(b.size()));
            out.close();
            if (!out) state.SkipWithError("ofstream write failed");
        }
        // std::ofstream gives no descriptor; reopening and syncing flushes the same inode.
        if (sync && !fsync_path(path)) state.SkipWithError("fsync failed");
    }
    set_bytes(state);
}
BENCHMARK_CAPTURE(BM_OfstreamWrite, new_file, Target::NewFile, false)->UseRealTime();
BENCHMARK_CAPTURE(BM_OfstreamWrite, overwrite, Target::Overwrite, false)->UseRealTime();
BENCHMARK_CAPTURE(BM_OfstreamWrite, new_file_fsync, Target::NewFile, true)->UseRealTime();
BENCHMARK_CAPTURE(BM_OfstreamWrite, overwrite_fsync, Target::Overwrite, true)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    std::filesystem::path base = std::filesystem::temp_directory_path();
    if (const char* d = std::getenv("KALVOR_BENCH_DIR"); d && *d) base = d;
    std::string tmpl = (base / "kalvor-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
        std::perror(tmpl.c_str());
        return 1;
    }
    g_dir = tmpl;
    benchmark::AddCustomContext("file_dir", g_dir);
    benchmark::AddCustomContext("object_bytes", std::to_string(full_object_bytes().size()));

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
    return 0;
}
