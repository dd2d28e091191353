// SPDX-License-Identifier: GPL-3.0-or-later
// The station's start-up over the core, without windows: the types, the object (offered to be
// chosen or created when the user's folder holds none), the port of the simulated instruments
// on a real pseudo-terminal, the connection and the recording; and where it stops.
#include "model/object_file.h"
#include "model/settings_file.h"
#include "model/types_file.h"
#include "station/startup_run.h"
#include "station/station_core.h"
#include "station_fixture.h"

using namespace kalvor;
using namespace stationtest;
using station::StartupEnd;

namespace {

// The operator's answers to the start-up's questions.
struct Answers : station::StartupPrompt {
    int choice = -1;
    std::string file;
    std::vector<std::string> asked;
    int choose(const std::string& text, const std::vector<std::string>& choices) override {
        asked.push_back(text);
        EXPECT_EQ(choices, (std::vector<std::string>{"Выбрать", "Создать"}));
        return choice;
    }
    std::string open_object_file(const std::string& dir, const std::string&) override {
        asked.push_back("open in " + dir);
        return file;
    }
};

// What the front end hears from the core: the messages, and the kinds of the line's failures.
struct Ears : station::CoreListener {
    std::vector<std::string> messages;
    std::vector<station::ErrorKind> failures;
    void on_notice(const station::Notice& n) override {
        if (n.kind == station::Notice::Kind::Message) messages.push_back(n.text);
        if (n.failure) failures.push_back(*n.failure);
    }
};

struct StartupStory : ::testing::Test, station::ObjectListener, station::StartupLine {
    Scratch dir;
    DeviceModel model;
    DeviceModel sim_model = demo_model();
    SimLine sim{sim_model};
    std::unique_ptr<PtyPair> pty;
    std::unique_ptr<SimDriver> driver;
    InstallSettings install;
    FixedClock clock;
    Ears ears;
    station::ObjectFiles files{model, dir.path()};
    std::unique_ptr<station::StationCore> core;
    Answers answers;
    std::vector<station::StationError> failures;
    std::vector<std::string> statuses;
    int loaded = 0;
    int recording = 0;
    std::unique_ptr<station::StartupRun> run;

    void SetUp() override {
        auto p = PtyPair::open();
        ASSERT_TRUE(p) << p.error();
        pty = std::make_unique<PtyPair>(std::move(*p));
        driver = std::make_unique<SimDriver>(pty->master_fd(), sim);
        driver->start();
        const DeviceModel demo = demo_model();
        ASSERT_TRUE(wrf_tip(dir.file("pHtip.tp"), demo).ok());
        ASSERT_TRUE(wrf_cfg(dir.file("demo.dt"), demo).ok());
        ProgramSettings s;
        s.objfile = dir.file("demo.dt");
        s.tipfile = dir.file("pHtip.tp");
        ASSERT_TRUE(write_settings(dir.file(kSettingsFileName), s).ok());
        install.com[demo.obj.com] = pty->slave_path();
        files.set_listener(this);
        files.read_program_settings();
    }
    void TearDown() override {
        run.reset();
        core.reset();
        driver->stop();
    }

    // The core over the model, and the start-up over both, as the station's session makes them.
    StartupEnd start(station::StartupOptions o = {}) {
        station::CoreSetup c;
        c.model = &model;
        c.install = &install;
        c.clock = &clock;
        c.start_dir = dir.path();
        c.object_file = &files.objfile();
        c.service_mode = true;
        c.with_history = false;
        c.with_mqtt = false;
        core = std::make_unique<station::StationCore>(std::move(c), ears);
        run = std::make_unique<station::StartupRun>(files, model, answers, *this, o);
        return run->run();
    }

    // The object files' listener: a read object starts the line, as the session does.
    void on_object(station::ObjectEvent e) override {
        if (e != station::ObjectEvent::Loaded) return;
        ++loaded;
        if (run) run->object_loaded();
    }
    void on_warning(const std::string&, const std::string&) override {}
    void on_failure(const station::StationError& e) override { failures.push_back(e); }

    // The start-up's line: the core's.
    bool port_open() const override { return core->port_open() || core->connecting(); }
    void open_port() override { core->open_port_in_background({}); }
    void connect_line() override { core->connect_line({}); }
    void start_recording() override { ++recording; }
    void status(const std::string& text) override { statuses.push_back(text); }

    bool poll_until_connected() {
        for (int i = 0; i < 1000 && !core->connected(); ++i) {
            core->step();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return core->connected();
    }
};

// The object named by the program settings is there: it is read, its port opened, the
// recording started and, when asked, the line connected; nobody is asked anything.
TEST_F(StartupStory, ObjectPresentOpensTheLine) {
    station::StartupOptions o;
    o.user_folder = true;
    o.connect = true;
    EXPECT_EQ(start(o), StartupEnd::Started);
    EXPECT_EQ(model.obj.kvo, 4);
    EXPECT_EQ(loaded, 1);
    EXPECT_TRUE(core->port_open());
    EXPECT_EQ(recording, 1);
    EXPECT_TRUE(answers.asked.empty());
    EXPECT_TRUE(failures.empty());
    EXPECT_TRUE(ears.messages.empty());
    EXPECT_TRUE(poll_until_connected());
    // Run once: a second call changes nothing.
    EXPECT_EQ(run->run(), StartupEnd::Started);
    EXPECT_EQ(loaded, 1);
}

// In the user's own folder without an object, the operator is offered to choose or create one.
TEST_F(StartupStory, ObjectMissingOffersToChooseOrCreate) {
    const std::string elsewhere = dir.file("plant.dt");
    ASSERT_EQ(std::rename(dir.file("demo.dt").c_str(), elsewhere.c_str()), 0);
    const std::string question = station::no_object_question(dir.path());
    struct Case {
        const char* name;
        int choice;
        std::string file;
        StartupEnd end;
        bool status;
    } cases[] = {
        {"declined", -1, "", StartupEnd::NoObject, true},
        {"choose, cancelled", 0, "", StartupEnd::NoObject, true},
        {"create", 1, "", StartupEnd::CreateWanted, false},
        {"choose", 0, elsewhere, StartupEnd::Started, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answers = Answers{};
        answers.choice = c.choice;
        answers.file = c.file;
        statuses.clear();
        failures.clear();
        loaded = recording = 0;
        model = DeviceModel{};
        files.name_object_file(dir.file("demo.dt"));
        station::StartupOptions o;
        o.user_folder = true;
        EXPECT_EQ(start(o), c.end);
        ASSERT_FALSE(answers.asked.empty());
        EXPECT_EQ(answers.asked[0], question);
        EXPECT_EQ(statuses.empty(), !c.status);
        if (c.status) {
            EXPECT_EQ(statuses[0], "Нет объекта: «Объект» → «Выбрать»");
        }
        const bool started = c.end == StartupEnd::Started;
        EXPECT_EQ(core->port_open(), started);
        EXPECT_EQ(recording, started ? 1 : 0);
        EXPECT_TRUE(failures.empty());  // nobody was told of a missing file
        if (started) {
            EXPECT_EQ(files.objfile(), elsewhere);
            EXPECT_EQ(model.obj.kvo, 4);
        }
    }

    // A start-up that stopped is taken up by the first object read later.
    answers = Answers{};
    recording = 0;
    files.name_object_file(dir.file("demo.dt"));
    station::StartupOptions o;
    o.user_folder = true;
    ASSERT_EQ(start(o), StartupEnd::NoObject);
    EXPECT_FALSE(core->port_open());
    ASSERT_FALSE(files.open(elsewhere));
    EXPECT_TRUE(run->line_started());
    EXPECT_TRUE(core->port_open());
    EXPECT_EQ(recording, 1);
}

// Where the start-up stops: no types, an object file missing in an object's folder (told), an
// object of no instruments; a port that cannot be opened is told and the start-up goes on.
TEST_F(StartupStory, StopsWhereThereIsNothingToGoOnWith) {
    const std::string types = bytes_of(dir.file("pHtip.tp"));
    ASSERT_EQ(std::remove(dir.file("pHtip.tp").c_str()), 0);
    EXPECT_EQ(start(), StartupEnd::NoTypes);
    EXPECT_EQ(loaded, 0);
    EXPECT_FALSE(failures.empty());
    EXPECT_FALSE(core->port_open());
    EXPECT_EQ(recording, 0);
    std::ofstream(dir.file("pHtip.tp"), std::ios::binary) << types;

    failures.clear();
    files.name_object_file(dir.file("missing.dt"));
    EXPECT_EQ(start(), StartupEnd::NoLine);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].kind, station::ErrorKind::NotFound)
        << station::kind_name(failures[0].kind);
    EXPECT_TRUE(answers.asked.empty());
    EXPECT_FALSE(core->port_open());

    DeviceModel empty = demo_model();
    empty.obj.kvo = 0;
    ASSERT_TRUE(wrf_cfg(dir.file("empty.dt"), empty).ok());
    files.name_object_file(dir.file("empty.dt"));
    EXPECT_EQ(start(), StartupEnd::NoLine);
    EXPECT_EQ(loaded, 1);
    EXPECT_FALSE(core->port_open());
    EXPECT_EQ(recording, 0);

    // The port is missing: the operator is told, the recording starts all the same.
    install.com[model.obj.com] = dir.file("no-such-device");
    files.name_object_file(dir.file("demo.dt"));
    EXPECT_EQ(start(), StartupEnd::Started);
    EXPECT_FALSE(core->port_open());
    EXPECT_EQ(recording, 1);
    ASSERT_EQ(ears.messages.size(), 1u);
    EXPECT_EQ(ears.messages[0], port_busy_text(model.obj.com));
}

// A port number the port map does not cover (COM12) is told as a port that is not there, and
// the start-up goes on with the object loaded.
TEST_F(StartupStory, APortTheMapDoesNotCoverIsToldAndTheStartUpGoesOn) {
    DeviceModel twelve = demo_model();
    twelve.obj.com = 12;
    ASSERT_TRUE(wrf_cfg(dir.file("twelve.dt"), twelve).ok());
    files.name_object_file(dir.file("twelve.dt"));
    EXPECT_EQ(start(), StartupEnd::Started);
    EXPECT_EQ(model.obj.kvo, 4);
    EXPECT_FALSE(core->port_open());
    EXPECT_EQ(recording, 1);
    EXPECT_EQ(ears.messages, std::vector<std::string>{"Порт COM12 занят или не существует"});
    EXPECT_EQ(ears.failures, std::vector<station::ErrorKind>{station::ErrorKind::NotFound});
}

}  // namespace
