// SPDX-License-Identifier: GPL-3.0-or-later
// Auto-detection as a run of the station core over the simulated instruments: no window, the
// run told what became of each row.
#include "station/detect_session.h"

#include <sstream>

#include "../e2e/cli_fixture.h"
#include "comm/frame.h"
#include "comm/instrument_cmds.h"
#include "model/codec.h"
#include "station/station_core.h"
#include "station_fixture.h"

using namespace kalvor;
using namespace stationtest;

namespace {

// A name as the instrument answers it: 14 display codes, back as text.
std::string answered_name(const std::string& name) {
    uint8_t codes[14] = {};
    txt2dev(name, 14, codes, sizeof codes, 0);
    return std::string(shown_text(dev2txt(codes, sizeof codes, 0, 14)));
}

// The line of the run: the engine, the pty's port opened anew on a restart.
struct RunLine : station::DetectLine {
    CoreLine& l;
    int restarts = 0;
    explicit RunLine(CoreLine& line) : l(line) {}
    bool connected() const override { return l.engine->connected(); }
    void restart_port() override {
        ++restarts;
        l.engine->set_port(nullptr);
        l.port.reset();
        auto sp = open_serial_port(1, l.pty->slave_path(), l.model.obj.speed);
        ASSERT_TRUE(sp) << sp.error();
        l.port = std::move(*sp);
        l.engine->set_port(l.port.get());
    }
    void set_composition_row(int row) override { l.engine->set_composition_row(row); }
    void post(int slot, uint8_t command) override { l.engine->post(slot, command); }
};

// The requests of the run from its first read on, as (instrument, command) in the order they
// went out; a request repeated at once (a late answer asked for again) counts once.
std::vector<std::pair<int, int>> reads_on_the_wire(const CoreLine& line) {
    std::vector<std::pair<int, int>> out;
    bool reading = false;
    for (const EngineEvent& e : line.events) {
        const auto* r = std::get_if<ev::RequestSent>(&e);
        if (!r) continue;
        reading = reading || r->command == kCmdSettingsRead;
        if (!reading) continue;
        const std::pair<int, int> req{r->slot, r->command};
        if (out.empty() || out.back() != req) out.push_back(req);
    }
    return out;
}

struct Told : station::DetectListener {
    std::vector<int> placed;
    std::vector<std::string> readings;
    std::optional<std::vector<DetectRow>> rows;
    std::string text;
    void detect_placed(int first) override { placed.push_back(first); }
    void detect_merged(const std::vector<DetectRow>&) override {}
    void detect_reading(int, const std::string& t) override { readings.push_back(t); }
    void detect_finished(const std::vector<DetectRow>& r, const std::string& t) override {
        rows = r;
        text = t;
    }
};

// The station holds the demo plant with its own coefficient on instrument 1, and another name
// for instrument 3 than the one it answers. Found again, 1, 2 and 4
// keep what the station holds; 3 gets its type's defaults and then its settings and
// parameters read from it.
TEST(DetectStory, KeptReadAndTheLineLetGo) {
    CoreLine line;
    // The station knows the names as the instruments show them; it holds another name at 3.
    for (int s = 1; s <= 4; ++s) {
        line.model.comp[s].cells[1] = answered_name(line.model.comp[s].name());
        line.model.slots[s].name = line.model.comp[s].name();
    }
    line.model.comp[3].cells[1] = "Другой";
    line.model.slots[1].a0[2] = -41.5f;
    line.model.slots[3].por1[1] = 77.0f;
    line.engine->connect();
    RunLine rl(line);
    Told told;
    station::DetectSession run(line.model, rl, told);
    bool due = false;
    line.followers.push_back([&](const EngineEvent& e) { due = run.on_event(e) || due; });

    run.start(1);
    EXPECT_EQ(rl.restarts, 1);
    ASSERT_TRUE(line.run([&] {
        // The engine's step has returned: the run goes on.
        if (due) {
            due = false;
            run.resume();
        }
        return told.rows.has_value();
    }));
    const std::vector<DetectRow>& rows = *told.rows;
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].end, DetectEnd::Kept);
    EXPECT_EQ(rows[1].end, DetectEnd::Kept);
    EXPECT_EQ(rows[2].end, DetectEnd::Read) << rows[2].why;
    EXPECT_EQ(rows[3].end, DetectEnd::Kept);
    EXPECT_EQ(line.model.slots[1].a0[2], -41.5f);
    EXPECT_NE(line.model.comp[3].name(), "Другой");
    EXPECT_NE(line.model.slots[3].por1[1], 77.0f);
    EXPECT_EQ(told.placed.front(), 1);
    EXPECT_EQ(told.readings,
              (std::vector<std::string>{"Автоопределение: прибор 3, чтение настройки…",
                                        "Автоопределение: прибор 3, чтение параметров…"}));
    EXPECT_EQ(told.text, detect_text(rows));
    // The instrument read was never shown to the engine.
    EXPECT_FALSE(line.engine->panel_shown(3));
    EXPECT_FALSE(run.running());
}

// Two new instruments in a row: each read after the first goes out after a poll of the
// instrument the line last asked, so that the engine counts its tries afresh; no panel is
// shown for it.
TEST(DetectStory, EachFurtherReadFollowsAPoll) {
    CoreLine line;
    for (int s = 1; s <= 4; ++s) {
        line.model.comp[s].cells[1] = answered_name(line.model.comp[s].name());
        line.model.slots[s].name = line.model.comp[s].name();
    }
    line.model.comp[3].cells[1] = "Другой";
    line.model.comp[4].cells[1] = "Третий";
    line.engine->connect();
    RunLine rl(line);
    Told told;
    station::DetectSession run(line.model, rl, told);
    bool due = false, ever_shown = false;
    line.followers.push_back([&](const EngineEvent& e) { due = run.on_event(e) || due; });

    run.start(3);
    ASSERT_TRUE(line.run([&] {
        for (int s = 1; s <= kSlots; ++s) ever_shown = ever_shown || line.engine->panel_shown(s);
        if (due) {
            due = false;
            run.resume();
        }
        return told.rows.has_value();
    }));
    ASSERT_EQ(told.rows->size(), 2u);
    EXPECT_EQ((*told.rows)[0].end, DetectEnd::Read) << (*told.rows)[0].why;
    EXPECT_EQ((*told.rows)[1].end, DetectEnd::Read) << (*told.rows)[1].why;
    using R = std::pair<int, int>;
    EXPECT_EQ(reads_on_the_wire(line), (std::vector<R>{{3, kCmdSettingsRead},
                                                       {3, kCmdPoll},
                                                       {3, kCmdParamRead},
                                                       {3, kCmdPoll},
                                                       {4, kCmdSettingsRead},
                                                       {4, kCmdPoll},
                                                       {4, kCmdParamRead}}));
    EXPECT_FALSE(ever_shown);
}

// The core's ears for a run: every event goes to the run.
struct RunEars : station::CoreListener {
    station::DetectSession* run = nullptr;
    bool due = false;
    void on_event(const EngineEvent& e) override { due = (run && run->on_event(e)) || due; }
};

// The lines of a run's rows ("N «name» type: …") in `text`.
std::vector<std::string> row_lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])) &&
            line.find(" «") != std::string::npos)
            out.push_back(line);
    return out;
}

// The same auto-detection through kalvorctl and through the core, on the simulator's line over
// the demo object: the same rows, and the object file kalvorctl writes holds the composition
// the core's run left in its model.
TEST(DetectStory, KalvorctlTellsTheSameRows) {
    cli_e2e::Sim sim;
    const auto was = std::filesystem::current_path();
    std::filesystem::current_path(sim.dir);
    stationtest::SimObject so;
    ASSERT_TRUE(stationtest::load_sim_object(sim.dir, sim.link, so));
    DeviceModel& m = so.m;
    InstallSettings& install = so.install;
    const std::string& object = so.object;
    std::optional<std::vector<DetectRow>> rows;
    std::string text;
    {
        RunEars ears;
        station::CoreSetup setup;
        setup.model = &m;
        setup.install = &install;
        setup.clock = &system_clock();
        setup.start_dir = sim.dir;
        setup.object_file = &object;
        setup.with_history = false;
        setup.with_mqtt = false;
        station::StationCore core(std::move(setup), ears);
        ASSERT_TRUE(core.open_port());
        core.connect_line({});
        station::CoreDetectLine line(core);
        Told told;
        station::DetectSession run(m, line, told);
        ears.run = &run;
        run.start(1);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!told.rows && !line.port_failure() && std::chrono::steady_clock::now() < end) {
            core.step();
            if (ears.due) {
                ears.due = false;
                run.resume();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_FALSE(line.port_failure()) << line.port_failure()->message;
        ears.run = nullptr;
        rows = told.rows;
        text = told.text;
    }
    std::filesystem::current_path(was);
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 4u);

    int rc = 0;
    const std::string out = sim.ctl_both("detect --from 1 --timeout 120", &rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("Автоопределение:\n"), std::string::npos) << out;
    EXPECT_EQ(row_lines(out), row_lines(text)) << out;
    DeviceModel written;
    ASSERT_TRUE(rdf_tip(sim.dir + "/pHtip.tp", written));
    ASSERT_TRUE(rdf_cfg(object, written));
    for (int r = 1; r <= 4; ++r) {
        for (int c = 0; c < 5; ++c) EXPECT_EQ(written.comp[r].cells[c], m.comp[r].cells[c]) << r;
        for (int k = 1; k <= kSensors; ++k) EXPECT_EQ(written.slots[r].por1[k], m.slots[r].por1[k]);
    }
}

}  // namespace
