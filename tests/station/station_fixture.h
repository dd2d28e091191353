// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The station core over the simulated instruments on a real pseudo-terminal, without windows:
// the demo object in a scratch folder, the engine stepped every 10 ms as the station's timer
// would, and the core's parts fed the engine's events as the station feeds them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/command_engine.h"
#include "comm/pty.h"
#include "comm/serial_port.h"
#include "model/install_settings.h"
#include "model/object_file.h"
#include "model/types_file.h"
#include "sim/demo_files.h"
#include "sim/sim_driver.h"
#include "sim/sim_line.h"
#include "station/write_transaction.h"

namespace stationtest {

using namespace kalvor;

class Scratch {
  public:
    Scratch() {
        char tmpl[] = "/tmp/kalvor-station-XXXXXX";
        path_ = ::mkdtemp(tmpl);
    }
    ~Scratch() { std::filesystem::remove_all(path_); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

inline std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct FixedClock : Clock {
    CivilTime now() const override { return {2026, 3, 1, 10, 5, 0}; }
};

// The demo object: the PM-330 (1), PM-310 (2), PM-320 (3) and the generic m-pH4 (4).
inline DeviceModel demo_model() {
    DeviceModel m;
    make_demo_types(m);
    make_demo_object(m);
    return m;
}

// The line: the simulator on the pty's far end, the engine on its near end.
// The demo object of a simulator's folder as the station loads it, on the simulator's line and
// with no history: what a story that runs the core beside kalvorctl starts from.
struct SimObject {
    DeviceModel m;
    InstallSettings install;
    std::string object;
};
inline ::testing::AssertionResult load_sim_object(const std::string& dir, const std::string& link,
                                                  SimObject& o) {
    if (!rdf_tip(dir + "/pHtip.tp", o.m)) return ::testing::AssertionFailure() << "types";
    if (!rdf_cfg(dir + "/demo.dt", o.m)) return ::testing::AssertionFailure() << "object";
    o.install.com[o.m.obj.com] = link;
    o.install.history_off = true;
    o.object = dir + "/demo.dt";
    return ::testing::AssertionSuccess();
}

class CoreLine : public EngineListener {
  public:
    DeviceModel model = demo_model();
    DeviceModel sim_model = demo_model();
    SimLine sim{sim_model};
    std::unique_ptr<PtyPair> pty;
    std::unique_ptr<SimDriver> driver;
    std::unique_ptr<SerialPort> port;
    FixedClock clock;
    std::unique_ptr<Engine> engine;
    std::vector<EngineEvent> events;
    // Whoever in the core follows the engine: the station's adapter feeds them the same way.
    std::vector<std::function<void(const EngineEvent&)>> followers;
    int64_t now_ms = 0;  // the core's monotonic time, moved by run()

    CoreLine() {
        auto p = PtyPair::open();
        EXPECT_TRUE(p) << p.error();
        pty = std::make_unique<PtyPair>(std::move(*p));
        driver = std::make_unique<SimDriver>(pty->master_fd(), sim);
        driver->start();
        auto sp = open_serial_port(1, pty->slave_path(), model.obj.speed);
        EXPECT_TRUE(sp) << sp.error();
        port = std::move(*sp);
        engine = std::make_unique<Engine>(model, *this, clock);
        engine->set_port(port.get());
        engine->set_cf_bin_path(std::filesystem::temp_directory_path() / "kalvor-station-cf.bin");
    }
    ~CoreLine() override { driver->stop(); }

    void on_event(const EngineEvent& e) override {
        events.push_back(e);
        for (auto& f : followers) f(e);
    }

    // Steps the engine every 10 ms (the core's clock moves 100 ms a step, as the station's
    // tick) until `done`; false when it did not happen within `limit_steps`.
    bool run(const std::function<bool()>& done, int limit_steps = 3000) {
        for (int i = 0; i < limit_steps; ++i) {
            engine->step();
            now_ms += 100;
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    template <typename T>
    int count() const {
        int n = 0;
        for (const auto& e : events) n += std::holds_alternative<T>(e) ? 1 : 0;
        return n;
    }
};

// The line as an instrument write sees it: the engine.
class EngineWriteLine : public station::WriteLine {
  public:
    explicit EngineWriteLine(Engine& e) : e_(e) {}
    bool connected() const override { return e_.connected(); }
    void set_param_block(const std::vector<uint8_t>& block) override {
        e_.set_param_write_block(block);
    }
    void post(int slot, uint8_t command) override { e_.post(slot, command); }

  private:
    Engine& e_;
};

}  // namespace stationtest
