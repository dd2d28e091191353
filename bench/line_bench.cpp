// SPDX-License-Identifier: GPL-3.0-or-later
// Costs of the line-side work against the time the line itself takes: one engine tick, the
// frame check per byte, and archive record decoding with line formatting.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "archive/archive_store.h"
#include "comm/command_engine.h"
#include "comm/frame.h"
#include "sim/demo_files.h"

using namespace kalvor;

namespace {

// A line that answers every poll at once with a fixed poll answer.
class EchoPort : public SerialPort {
  public:
    std::vector<uint8_t> in, answer;
    bool is_open() const override { return true; }
    std::size_t read_available(uint8_t* d, std::size_t room) override {
        std::size_t n = std::min(room, in.size());
        std::copy_n(in.begin(), n, d);
        in.erase(in.begin(), in.begin() + static_cast<long>(n));
        return n;
    }
    void write(const uint8_t*, std::size_t) override { in = answer; }
    void close() override {}
};

struct Quiet : EngineListener {
    void on_event(const EngineEvent&) override {}
};

std::vector<uint8_t> poll_answer_bytes() {
    std::vector<uint8_t> d{0};
    for (int k = 0; k < 4; ++k) put_f32(d, 7.0f + k);
    return build_answer(kCmdPoll, d);
}

// One whole poll cycle is 12 ticks: the request after 11 quiet ones, its answer in the next.
void BM_EngineTick(benchmark::State& state) {
    DeviceModel m;
    make_demo_types(m);
    make_demo_object(m);
    for (int s = 1; s <= 4; ++s) m.comp[s].cells[2] = "PM-330";
    Quiet ui;
    EchoPort port;
    port.answer = poll_answer_bytes();
    Engine e(m, ui);
    for (int s = 1; s <= kSlots; ++s) e.set_panel_shown(s, true);
    e.set_port(&port);
    e.connect();
    for (auto _ : state) e.tick();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EngineTick);

// frchk over a 24-byte poll answer behind 8 bytes of noise.
void BM_Frchk(benchmark::State& state) {
    std::vector<uint8_t> buf = {1, 2, 3, 4, 5, 6, 7, 8};
    auto a = poll_answer_bytes();
    buf.insert(buf.end(), a.begin(), a.end());
    for (auto _ : state) {
        FrameCheck f = frchk(buf.data(), buf.size());
        benchmark::DoNotOptimize(f);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buf.size()));
}
BENCHMARK(BM_Frchk);

// Archive records of a 4-sensor instrument: block-sum check, decode, stamp text, line.
void BM_ArchiveRecords(benchmark::State& state) {
    DeviceModel m;
    make_demo_types(m);
    make_demo_object(m);
    std::vector<uint8_t> rec;
    put_u16(rec, 1);
    rec.push_back(24);
    put_u24(rec, 123456);
    for (int k = 0; k < 4; ++k) put_f32(rec, 6.5f + k);
    append_block_sum(rec, rec.data() + 2, rec.size() - 2);
    ArchiveStore st;
    int n = 0;
    for (auto _ : state) {
        if (block_sum(rec.data() + 2, rec.size() - 4) != get_u16(rec.data() + rec.size() - 2))
            state.SkipWithError("bad record");
        float v[4];
        for (int k = 0; k < 4; ++k) v[k] = get_f32(rec.data() + 6 + 4 * k);
        arline(st, m, 1, ++n, stamp_text({rec[2], get_u24(rec.data() + 3)}), v, 4);
        if (st.lines.size() > 10000) {
            state.PauseTiming();
            st.lines.clear();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ArchiveRecords);

}  // namespace

BENCHMARK_MAIN();
