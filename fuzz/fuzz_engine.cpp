// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the command engine's answer handling on arbitrary bytes from the line.
// The first byte picks the command posted, the second the instrument; once the request is out
// the rest arrives over a few ticks, split where the third byte says. For an archive read a
// count of the third byte's value is answered first, so that the records' stream is reached.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "comm/command_engine.h"
#include "comm/frame.h"
#include "scratch_dir.h"
#include "sim/demo_files.h"

namespace {
class BytesPort : public kalvor::SerialPort {
  public:
    std::vector<uint8_t> in;
    bool is_open() const override { return true; }
    std::size_t read_available(uint8_t* d, std::size_t room) override {
        std::size_t n = std::min(room, in.size());
        std::copy_n(in.begin(), n, d);
        in.erase(in.begin(), in.begin() + static_cast<long>(n));
        return n;
    }
    int writes = 0;
    void write(const uint8_t*, std::size_t) override { ++writes; }
    void close() override {}
};

struct Quiet : kalvor::EngineListener {
    void on_event(const kalvor::EngineEvent&) override {}
};

// Ticks until the engine has written a request (at most a quiet second and a bit).
void until_sent(kalvor::Engine& e, BytesPort& port) {
    const int before = port.writes;
    for (int i = 0; i < 30 && port.writes == before; ++i) e.tick();
}

// One station for every input: building the demo types and object per input would cost far
// more than the input itself. Each input starts from the demo's slots, composition and object
// data (what answers change) and from an engine with nothing pending and an empty line.
struct Station {
    kalvor::DeviceModel base, m;
    Quiet ui;
    BytesPort port;
    kalvor::ArchiveStore store;
    std::unique_ptr<kalvor::Engine> e;

    Station() {
        kalvor::make_demo_types(base);
        kalvor::make_demo_object(base);
        m = base;
        // Every file the engine writes (the settings answer's cf.bin, an archive) stays in the
        // target's own scratch folder.
        store.drive_root = kalvor::fuzz::scratch_dir();
        e = std::make_unique<kalvor::Engine>(m, ui);
        e->set_port(&port);
        e->set_archive(&store, nullptr);
        e->set_cf_bin_path(kalvor::fuzz::scratch_dir() + "/cf.bin");
        e->set_service_mode(true);
        for (int s = 1; s <= kalvor::kSlots; ++s) e->set_panel_shown(s, true);
        e->set_archive_watch(true, 1);
        e->set_calibration_watch(1, true, 1);
        e->set_calibration_watch(2, true, 2);
        e->connect();
    }

    void reset() {
        m.slots = base.slots;
        m.comp = base.comp;
        m.obj = base.obj;
        e->cancel_commands();
        port.in.clear();
        // More than 0.3 s of silence drops whatever the last input left half received.
        for (int i = 0; i < 5; ++i) e->tick();
        e->connect();
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static const uint8_t kCmds[] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60,
                                    0x70, 0x80, 0x90, 0xA0, 0xB0};
    static Station st;
    st.reset();
    kalvor::Engine& e = *st.e;
    BytesPort& port = st.port;
    const uint8_t cmd = kCmds[data[0] % sizeof kCmds];
    const int inst = 1 + data[1] % 4;
    if (cmd == 0x40)
        e.start_archive_read(inst);
    else
        e.post(inst, cmd);
    until_sent(e, port);
    if (cmd == 0x40 && data[2] != 0) {
        port.in = kalvor::build_answer(0x40, {data[2], 0});
        e.tick();
        until_sent(e, port);
    }
    const std::size_t split = 3 + (size - 3) * data[2] / 256;
    port.in.assign(data + 3, data + split);
    e.tick();
    port.in.assign(data + split, data + size);
    for (int i = 0; i < 4; ++i) e.tick();
    return 0;
}
