// libFuzzer target: the command engine's answer handling on arbitrary bytes from the line.
// The first byte picks the awaited command, the second the instrument; the rest arrives over
// a few ticks, split where the third byte says.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "comm/command_engine.h"
#include "comm/frame.h"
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
    void write(const uint8_t*, std::size_t) override {}
    void close() override {}
};

struct Front : kalvor::EngineFrontEnd {
    bool panel_shown(int) const override { return true; }
    bool service_mode() const override { return true; }
    bool archive_shown() const override { return true; }
    bool clb_shown(int) const override { return true; }
    int clb_channel(int w) const override { return w; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static const uint8_t kCmds[] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0, 0xB0};
    kalvor::DeviceModel m;
    kalvor::make_demo_types(m);
    kalvor::make_demo_object(m);
    Front ui;
    BytesPort port;
    kalvor::ArchiveStore store;
    store.drive_root = "/nonexistent";
    kalvor::Engine e(m, ui);
    e.set_port(&port);
    e.set_archive(&store);
    e.set_cf_bin_path("/dev/null");
    e.connect();
    e.awaited = kCmds[data[0] % sizeof kCmds];
    e.awaited_inst = static_cast<uint8_t>(1 + data[1] % 4);
    if (e.awaited == 0x40) store.total = static_cast<uint16_t>(data[2]);
    const std::size_t split = 3 + (size - 3) * data[2] / 256;
    port.in.assign(data + 3, data + split);
    e.tick();
    port.in.assign(data + split, data + size);
    for (int i = 0; i < 4; ++i) e.tick();
    return 0;
}
