// SPDX-License-Identifier: GPL-3.0-or-later
// The station core without windows: an operator's stories over the simulated instruments on a
// real pseudo-terminal, stepped as the station's timer steps it (ten times faster).
#include "station/station_core.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "../e2e/cli_fixture.h"
#include "../e2e/ser2net_fixture.h"
#include "comm/pty.h"
#include "model/object_file.h"
#include "model/types_file.h"
#include "sim/demo_files.h"
#include "sim/sim_driver.h"
#include "sim/sim_line.h"
#include "sim/sim_modem.h"
#include "station_fixture.h"

namespace {

using namespace kalvor;
using station::ArchiveEnd;

struct FixedClock : Clock {
    CivilTime t{2024, 3, 1, 10, 5, 0};
    CivilTime now() const override { return t; }
};

// Every data folder the store asks for is made.
struct YesToAll : ArchiveWindows {
    bool ask_yes_no(const std::string&) override { return true; }
};

// What the front end hears: the status line, the messages and the line's failures.
struct Ears : station::CoreListener {
    std::string status;
    std::vector<std::string> messages;
    std::vector<station::StationError> failures;
    int decoded = 0;
    std::function<void(const EngineEvent&)> also;  // a story's own ear for the events
    void on_event(const EngineEvent& e) override {
        if (std::holds_alternative<ev::PollDecoded>(e)) ++decoded;
        if (also) also(e);
    }
    void on_notice(const station::Notice& n) override {
        if (n.failure) failures.push_back({*n.failure, n.text});
        if (n.kind == station::Notice::Kind::Status)
            status = n.text;
        else
            messages.push_back(n.text);
    }
};

// A fresh folder with the demo object, the simulated line on a pty behind COM1 and a core over
// them, its history in the folder. The folder is the working folder while the story runs, as
// the start folder is the station's.
struct Story {
    std::string dir;
    std::filesystem::path was;
    DeviceModel m;
    InstallSettings install;
    FixedClock clock;
    std::string object_file;
    std::unique_ptr<SimLine> sim;
    std::unique_ptr<SimModem> modem_;
    std::unique_ptr<PtyPair> pty;
    std::unique_ptr<SimDriver> drv;
    Ears ears;
    YesToAll yes;
    std::unique_ptr<station::StationCore> core;

    // With `dial`, a modem stands in front of the instruments and the object dials it.
    explicit Story(int silent = 4, std::optional<SimDialFault> dial = std::nullopt) {
        char tmpl[] = "/tmp/kalvor-station-XXXXXX";
        dir = ::mkdtemp(tmpl);
        was = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        EXPECT_TRUE(write_demo_files(dir));
        EXPECT_TRUE(rdf_tip(dir + "/pHtip.tp", m));
        object_file = dir + "/demo.dt";
        EXPECT_TRUE(rdf_cfg(object_file, m));
        SimOptions o;
        o.archive_records = 30;
        sim = std::make_unique<SimLine>(m, o);
        if (silent) sim->at(silent).faults.silent = true;
        auto p = PtyPair::open();
        EXPECT_TRUE(p) << p.error();
        pty = std::make_unique<PtyPair>(std::move(*p));
        if (dial) {
            modem_ = std::make_unique<SimModem>(*sim);
            modem_->dial_fault = *dial;
            m.obj.phone = "5551234";
        }
        drv = std::make_unique<SimDriver>(pty->master_fd(),
                                          modem_ ? static_cast<SimEndpoint&>(*modem_) : *sim);
        drv->start();
        install.com[m.obj.com] = pty->slave_path();
        station::CoreSetup s;
        s.model = &m;
        s.install = &install;
        s.clock = &clock;
        s.start_dir = dir;
        s.object_file = &object_file;
        s.service_mode = true;
        core = std::make_unique<station::StationCore>(std::move(s), ears);
        core->set_archive_questions(&yes);
        for (int slot = 1; slot <= m.obj.kvo; ++slot)
            core->set_panel_shown(slot, panel_would_show(m, slot));
    }
    ~Story() {
        core.reset();
        drv->stop();
        std::filesystem::current_path(was);
        std::filesystem::remove_all(dir);
    }

    // Steps the core every 10 ms until `done`, at most `seconds`.
    bool run(const std::function<bool()>& done, int seconds = 60) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            core->step();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    bool connect() {
        core->connect_line({});
        return run([&] { return core->connected(); });
    }
    bool receive_one(int slot, bool new_only = false) {
        core->receive_archive(slot, new_only);
        return run([&] { return !core->archive_run().active(); });
    }
    std::size_t records(int slot) {
        return drv->locked([&] { return sim->at(slot).archive.size(); });
    }
};

// "Соединение", then the panels fill: polls decoded, live readings, the line health counting.
TEST(StationCore, ConnectsAndPolls) {
    Story s;
    ASSERT_TRUE(s.connect()) << s.ears.status;
    ASSERT_TRUE(s.core->port_open());
    ASSERT_TRUE(s.run([&] { return s.ears.decoded >= 6; }));
    EXPECT_EQ(s.core->readings().state(1), ReadingState::Live);
    EXPECT_GT(s.core->line_health().counters(1).answers, 0);
    EXPECT_TRUE(s.ears.messages.empty());
    s.core->disconnect_line();
    ASSERT_TRUE(s.run([&] { return s.core->status() == kLineDownText; }, 20)) << s.core->status();
    EXPECT_FALSE(s.core->connected());
}

// Without an object's port there is no connection, and the status line says why.
TEST(StationCore, NoPortNoConnection) {
    Story s;
    s.install.com[s.m.obj.com] = s.dir + "/no-such-device";
    s.core->connect_line({});
    EXPECT_FALSE(s.core->port_open());
    EXPECT_EQ(s.core->status(), "Соединение не установлено: порт не открыт");
    ASSERT_EQ(s.ears.messages.size(), 1u);
    EXPECT_EQ(s.ears.messages[0], port_busy_text(s.m.obj.com));
    // Told with their kinds: the device is missing, so the line is not up.
    ASSERT_EQ(s.ears.failures.size(), 2u);
    EXPECT_EQ(s.ears.failures[0].kind, station::ErrorKind::NotFound);
    EXPECT_EQ(s.ears.failures[0].message, port_busy_text(s.m.obj.com));
    EXPECT_EQ(s.ears.failures[1].kind, station::ErrorKind::LineDown);
}

// Each way the line fails reaches the front end with its kind, beside the operator's text as it
// always was: a port another program holds, a port lost while connected, a call the modem could
// not make.
TEST(StationCore, LineFailuresCarryTheirKinds) {
    {
        SCOPED_TRACE("busy");
        Story s;
        auto holder = open_serial_port(s.m.obj.com, s.pty->slave_path(), s.m.obj.speed);
        ASSERT_TRUE(holder) << holder.error();
        Status opened = s.core->open_port();
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), port_busy_text(s.m.obj.com));
        EXPECT_EQ(opened.error_kind(), station::ErrorKind::Busy);
        s.core->open_port_in_background({});
        ASSERT_EQ(s.ears.failures.size(), 1u);
        EXPECT_EQ(s.ears.failures[0].kind, station::ErrorKind::Busy);
        EXPECT_EQ(s.ears.messages, std::vector<std::string>{port_busy_text(s.m.obj.com)});
    }
    {
        SCOPED_TRACE("lost");
        Story s;
        ASSERT_TRUE(s.connect()) << s.ears.status;
        s.drv->stop();
        s.pty->close();  // the adapter pulled out
        ASSERT_TRUE(s.run([&] { return !s.ears.failures.empty(); }, 20)) << s.ears.status;
        ASSERT_EQ(s.ears.failures.size(), 1u);  // one failure, though told twice
        EXPECT_EQ(s.ears.failures[0].kind, station::ErrorKind::Lost);
        EXPECT_EQ(s.ears.failures[0].message, kPortLostText);
        EXPECT_EQ(s.ears.status, kPortLostText);
    }
    const struct {
        SimDialFault fault;
        const char* words;
        station::ErrorKind kind;
    } calls[] = {
        {SimDialFault::Busy, "BUSY", station::ErrorKind::Busy},
        {SimDialFault::NoCarrier, "NO CARRIER", station::ErrorKind::NoAnswer},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.words);
        Story s(0, c.fault);
        s.core->connect_line({});
        ASSERT_TRUE(s.run([&] { return !s.ears.failures.empty(); }, 30)) << s.ears.status;
        EXPECT_EQ(s.ears.failures[0].kind, c.kind);
        EXPECT_EQ(s.ears.status, std::string("Соединение не установлено: ") + c.words);
        EXPECT_FALSE(s.core->connected());
    }
}

// A serial device server on the network: not up at the start (refused, told with its kind),
// reached by "Соединение" once it is; killed, the loss is told with the server's address, and
// "Соединение" resumes polling once it is back.
TEST(StationCore, ReachesASerialServerStartedLateAndAgainAfterItsLoss) {
    if (e2e::ser2net_path().empty()) GTEST_SKIP() << e2e::kNoSer2net;
    Story s;
    e2e::Ser2net server(e2e::Ser2net::Accepter::Rfc2217, s.pty->slave_path());
    s.install.com[s.m.obj.com] = server.url();
    const std::string where = "Сервер 127.0.0.1:" + std::to_string(server.port());

    s.core->open_port_in_background({});
    EXPECT_FALSE(s.core->port_open());
    ASSERT_EQ(s.ears.messages, std::vector<std::string>{where + " отказал в соединении"});
    ASSERT_EQ(s.ears.failures.size(), 1u);
    EXPECT_EQ(s.ears.failures[0].kind, station::ErrorKind::Refused);

    ASSERT_TRUE(server.start());
    ASSERT_TRUE(s.connect()) << s.ears.status;
    ASSERT_TRUE(s.run([&] { return s.core->line_health().counters(1).answers > 0; }));

    s.ears.messages.clear();
    s.ears.failures.clear();
    server.stop();
    const std::string dropped = where + " разорвал соединение";
    ASSERT_TRUE(s.run([&] { return !s.ears.messages.empty(); }, 30)) << s.ears.status;
    EXPECT_EQ(s.ears.messages, std::vector<std::string>{dropped});
    ASSERT_EQ(s.ears.failures.size(), 1u);
    EXPECT_EQ(s.ears.failures[0].kind, station::ErrorKind::Lost);
    ASSERT_TRUE(server.start());
    const int before = s.core->line_health().counters(2).answers;
    s.core->connect_line({});
    ASSERT_TRUE(s.run([&] { return s.core->line_health().counters(2).answers > before; }))
        << s.ears.status;
    s.core->disconnect_line();
}

// Today's archive file is named by the PC's date, day and month: 5 March gives 0503.txt.
TEST(StationCore, ArchiveFileIsNamedByThePcDate) {
    const struct {
        CivilTime t;
        const char* name;
    } cases[] = {{{2024, 3, 5, 8, 0, 0}, "0503.txt"}, {{2023, 12, 14, 23, 59, 59}, "1412.txt"}};
    for (const auto& c : cases) {
        DeviceModel m = stationtest::demo_model();
        InstallSettings install;
        FixedClock clock;
        clock.t = c.t;
        Ears ears;
        station::CoreSetup s;
        s.model = &m;
        s.install = &install;
        s.clock = &clock;
        s.with_history = false;
        s.with_mqtt = false;
        station::StationCore core(std::move(s), ears);
        EXPECT_EQ(core.archive().default_name, std::string(c.name));
    }
}

// "Принять" of an instrument that does not answer ends with that instrument: the engine asks
// no other instrument for its archive afterwards.
TEST(StationCore, SingleReceiveEndsWithItsOwnInstrument) {
    Story s(1);
    ASSERT_TRUE(s.connect());
    std::vector<int> read;
    s.ears.also = [&](const EngineEvent& e) {
        if (const auto* x = std::get_if<ev::ArchiveSelected>(&e)) read.push_back(x->slot);
        if (const auto* x = std::get_if<ev::ArchiveCount>(&e)) read.push_back(x->slot);
    };
    ASSERT_TRUE(s.receive_one(1));
    EXPECT_EQ(s.core->archive_run().outcome(1).end, ArchiveEnd::NoAnswer);
    EXPECT_EQ(station::outcome_sentence(s.core->archive_run().outcome(1)), "Прибор 1: нет ответа.");
    // Another second and a half of the line: no other instrument's archive is asked for.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    s.run([&] { return std::chrono::steady_clock::now() >= until; }, 10);
    EXPECT_TRUE(read.empty()) << read.size();
    s.ears.also = nullptr;
    s.core->disconnect_line();
}

// "Принять" (one instrument, kept in the store), "Принять всё" (each saved into its folder, a
// silent instrument told and passed), "Принять новые" (only what the history lacks), then the
// chart's and the report's questions to the history, on the station's clock.
TEST(StationCore, ReceivesOneAllAndNewThenAsksTheHistory) {
    Story s;
    ASSERT_TRUE(s.connect());
    ASSERT_TRUE(s.core->history_query().kept()) << s.core->history_error();

    ASSERT_TRUE(s.receive_one(2));
    station::ArchiveOutcome one = s.core->archive_run().outcome(2);
    EXPECT_EQ(one.end, ArchiveEnd::Received);
    EXPECT_EQ(s.core->archive().line_count, static_cast<int>(s.records(2)));
    EXPECT_FALSE(std::filesystem::exists(s.core->today_path(2)));

    s.core->receive_archives({1, 2, 3, 4}, false);
    ASSERT_TRUE(s.run([&] { return !s.core->archive_run().active(); }, 120));
    for (int slot : {1, 2, 3}) {
        const station::ArchiveOutcome o = s.core->archive_run().outcome(slot);
        EXPECT_EQ(o.end, ArchiveEnd::Saved) << slot;
        EXPECT_EQ(o.file, s.core->today_path(slot));
        EXPECT_TRUE(std::filesystem::exists(o.file)) << o.file;
        EXPECT_EQ(station::outcome_text(o), "сохранён " + o.file);
    }
    const station::ArchiveOutcome silent = s.core->archive_run().outcome(4);
    EXPECT_EQ(silent.end, ArchiveEnd::NoAnswer);
    EXPECT_EQ(station::outcome_sentence(silent), "Прибор 4: нет ответа.");
    // The run's flags are the core's and are over with the run.
    EXPECT_FALSE(s.core->archive().receive_all);
    EXPECT_TRUE(s.core->archive().autosave_off);

    // Twenty more records: only they (and the newest one held, to check the stream) come.
    s.drv->locked([&] {
        s.sim->grow_archive(1, 20);
        return 0;
    });
    ASSERT_TRUE(s.receive_one(1, true));
    EXPECT_EQ(s.core->archive().line_count, 21);

    const station::HistoryQuery& h = s.core->history_query();
    EXPECT_EQ(h.now_minute(), civil_minute(s.clock.t));
    auto all = h.records(1, 0, 100 * 525600);
    ASSERT_TRUE(all) << all.error();
    EXPECT_EQ(all->size(), s.records(1));
    auto report = h.report(1, 0, 100 * 525600);
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->records.size(), s.records(1));
    // A period without records is told in the operator's words.
    auto empty = h.report(1, 0, 60);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().rfind("В истории нет записей прибора ", 0), 0u) << empty.error();
}

// The same archive run through kalvorctl and through the core: the same outcome texts, line for
// line.
TEST(StationCore, KalvorctlTellsTheSameOutcomes) {
    cli_e2e::Sim sim("--silent 3");
    int rc = 0;
    const std::string out = cli_e2e::run_both(sim.command("archive --all --timeout 120"), &rc);
    EXPECT_EQ(rc, 1) << out;
    std::vector<std::string> cli_lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("прибор ", 0) == 0 && line.find("): записей ") != std::string::npos)
            cli_lines.push_back(line);

    // The core, in the simulator's folder, on its line, after kalvorctl let it go.
    const auto was = std::filesystem::current_path();
    std::filesystem::current_path(sim.dir);
    stationtest::SimObject so;
    ASSERT_TRUE(stationtest::load_sim_object(sim.dir, sim.link, so));
    DeviceModel& m = so.m;
    InstallSettings& install = so.install;
    const std::string& object = so.object;
    Ears ears;
    YesToAll yes;
    std::vector<std::string> core_lines;
    {
        station::CoreSetup setup;
        setup.model = &m;
        setup.install = &install;
        setup.clock = &system_clock();
        setup.start_dir = sim.dir;
        setup.object_file = &object;
        station::StationCore core(std::move(setup), ears);
        core.set_archive_questions(&yes);
        for (int slot = 1; slot <= m.obj.kvo; ++slot)
            core.set_panel_shown(slot, panel_would_show(m, slot));
        ASSERT_TRUE(core.open_port());
        core.connect_line({});
        std::vector<int> all;
        for (int slot = 1; slot <= m.obj.kvo; ++slot)
            if (m.slots[slot].poll == 1) all.push_back(slot);
        core.receive_archives(all, false);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (core.archive_run().active() && std::chrono::steady_clock::now() < end) {
            core.step();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (int slot : all)
            core_lines.push_back(station::outcome_line(m, core.archive_run().outcome(slot)));
    }
    std::filesystem::current_path(was);
    // How much interference a starved simulator makes depends on the scheduler; the texts
    // around the count are what both front ends must share.
    for (auto* lines : {&cli_lines, &core_lines})
        for (auto& l : *lines) l = std::regex_replace(l, std::regex("помех [0-9]+"), "помех #");
    EXPECT_EQ(cli_lines, core_lines) << out;
    ASSERT_EQ(core_lines.size(), 4u);
    EXPECT_NE(core_lines[2].find("нет ответа"), std::string::npos) << core_lines[2];
}

}  // namespace
