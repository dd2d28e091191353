// SPDX-License-Identifier: GPL-3.0-or-later
// An instrument write as every writing window makes it, over the simulated instruments: sent,
// acknowledged, then saved; refused, unanswered or cut off, it leaves the object file and the
// slot as they were and says why.
#include "station/write_transaction.h"

#include "calib/clb_slot.h"
#include "comm/instrument_cmds.h"
#include "model/param_table.h"
#include "model/types_file.h"
#include "station_fixture.h"

using namespace kalvor;
using namespace stationtest;
using station::ErrorKind;
using station::WriteEnd;
using station::WriteOutcome;
using station::WriteRequest;

namespace {

constexpr int kGeneric = 4;  // the demo's m-pH4

// The object file of the scratch folder; `fail` makes the next saves fail as a full disk would.
class FileSaver : public station::ObjectSaver {
  public:
    FileSaver(const DeviceModel& m, std::string path) : m_(m), path_(std::move(path)) {}
    std::optional<station::StationError> save_object(bool) override {
        ++saves;
        if (fail) return station::StationError{ErrorKind::Io, "диск заполнен"};
        if (Status s = wrf_cfg(path_, m_); !s)
            return station::StationError{ErrorKind::Io, s.error()};
        return std::nullopt;
    }
    bool fail = false;
    int saves = 0;

  private:
    const DeviceModel& m_;
    std::string path_;
};

struct WriteStory : ::testing::Test {
    Scratch dir;
    CoreLine line;
    EngineWriteLine wl{*line.engine};
    FileSaver saver{line.model, dir.file("demo.dt")};
    station::WriteTransaction tx{line.model, wl, saver};
    std::optional<WriteOutcome> ended;

    void SetUp() override {
        ASSERT_TRUE(wrf_cfg(dir.file("demo.dt"), line.model).ok());
        line.followers.push_back([this](const EngineEvent& e) {
            if (auto o = tx.on_event(e)) ended = o;
        });
        for (int s = 1; s <= line.model.obj.kvo; ++s) line.engine->set_panel_shown(s, true);
        line.engine->set_service_mode(true);
        line.engine->connect();
    }

    // What the simulated instrument keeps of its settings.
    Tslot kept(int slot) {
        const Ttip& type = line.model.types[numtip(line.model, slot)];
        return line.driver->locked([&] {
            Tslot s;
            const auto& b = line.sim.at(slot).settings;
            decode_settings_block(type, b.data(), b.size(), s);
            return s;
        });
    }

    // The generic instrument's second sensor with a new ПОР2.
    WriteRequest por2(float value, bool service = true) {
        WriteRequest r;
        r.slot = kGeneric;
        r.command = kCmdConfigWrite;
        r.next = line.model.slots[kGeneric];
        r.next.por2[2] = value;
        r.service_mode = service;
        return r;
    }

    // Begins the write and runs the line until it ends (a deadline counted in the line's time).
    WriteOutcome write(WriteRequest r) {
        ended.reset();
        if (auto o = tx.begin(std::move(r), line.now_ms)) return *o;
        EXPECT_TRUE(tx.waiting());
        EXPECT_TRUE(line.run([&] {
            if (!ended) ended = tx.tick(line.now_ms);
            return ended.has_value();
        }));
        return ended.value_or(WriteOutcome{});
    }
};

TEST_F(WriteStory, TakenThenSavedAndTheInstrumentKeepsIt) {
    const WriteOutcome o = write(por2(31.5f));
    EXPECT_EQ(o.end, WriteEnd::Written) << o.text;
    EXPECT_EQ(o.text, "Прибор 4: настройка записана");
    EXPECT_FALSE(o.error);
    EXPECT_EQ(saver.saves, 1);
    EXPECT_EQ(kept(kGeneric).por2[2], 31.5f);
    EXPECT_EQ(line.model.slots[kGeneric].por2[2], 31.5f);
    DeviceModel back;
    make_demo_types(back);
    ASSERT_TRUE(rdf_cfg(dir.file("demo.dt"), back));
    EXPECT_EQ(back.slots[kGeneric].por2[2], 31.5f);
    EXPECT_EQ(o.before.por2[2], line.sim_model.slots[kGeneric].por2[2]);
}

// Every way a write can fail after it was sent leaves the file, the slot and the instrument as
// they were, with the kind of the failure and the operator's text.
TEST_F(WriteStory, RefusedOrSilentLeavesFileAndSlotAsTheyWere) {
    struct Case {
        const char* name;
        std::function<void(SimLine&)> fault;
        ErrorKind kind;
        const char* text;
    } cases[] = {
        {"refused", [](SimLine& s) { s.at(kGeneric).faults.refuse = 2; }, ErrorKind::Refused,
         "Прибор 4 не принял настройку (код ответа 2); файл объекта не изменён"},
        {"silent", [](SimLine& s) { s.at(kGeneric).faults.silent = true; }, ErrorKind::NoAnswer,
         "Прибор 4 не ответил на запись настройки; файл объекта не изменён"},
    };
    const std::string file_before = bytes_of(dir.file("demo.dt"));
    const float kept_before = kept(kGeneric).por2[2];
    const float slot_before = line.model.slots[kGeneric].por2[2];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        line.driver->locked([&] {
            line.sim.at(kGeneric).faults = {};
            c.fault(line.sim);
        });
        const WriteOutcome o = write(por2(44.0f));
        EXPECT_EQ(o.end, WriteEnd::NotTaken);
        ASSERT_TRUE(o.error);
        EXPECT_EQ(o.error->kind, c.kind) << station::kind_name(o.error->kind);
        EXPECT_EQ(o.text, c.text);
        EXPECT_EQ(o.error->message, c.text);
        EXPECT_EQ(bytes_of(dir.file("demo.dt")), file_before);
        EXPECT_EQ(line.model.slots[kGeneric].por2[2], slot_before);
        EXPECT_EQ(saver.saves, 0);
    }
    line.driver->locked([&] { line.sim.at(kGeneric).faults = {}; });
    EXPECT_EQ(kept(kGeneric).por2[2], kept_before);
}

// Nothing to send: outside service mode or without a connection the entries are only saved;
// when the file cannot be written the slot goes back and nothing is sent.
TEST_F(WriteStory, WithoutSendingOnlyTheFileChanges) {
    const int sent_before = line.count<ev::RequestSent>();
    WriteOutcome o = write(por2(12.0f, false));
    EXPECT_EQ(o.end, WriteEnd::SavedNotSent);
    EXPECT_EQ(o.text, "Сохранено в файле; запись в прибор только в сервисном режиме");
    EXPECT_EQ(line.model.slots[kGeneric].por2[2], 12.0f);

    line.engine->disconnect();
    o = write(por2(13.0f));
    EXPECT_EQ(o.end, WriteEnd::SavedNotSent);
    EXPECT_EQ(o.text, "Сохранено в файле объекта. Соединение не установлено");
    EXPECT_FALSE(o.connected);

    const std::string file_before = bytes_of(dir.file("demo.dt"));
    saver.fail = true;
    o = write(por2(14.0f));
    EXPECT_EQ(o.end, WriteEnd::NotSaved);
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->kind, ErrorKind::Io);
    EXPECT_EQ(o.text, "Файл объекта не записан; в прибор ничего не отправлено");
    EXPECT_EQ(line.model.slots[kGeneric].por2[2], 13.0f);
    EXPECT_EQ(bytes_of(dir.file("demo.dt")), file_before);
    int writes = 0;
    for (const auto& e : line.events)
        if (const auto* r = std::get_if<ev::RequestSent>(&e); r && r->command == kCmdConfigWrite)
            ++writes;
    EXPECT_EQ(writes, 0);
    (void)sent_before;
}

// Taken by the instrument but the file could not be written: the slot holds what the
// instrument holds, and the operator is told the file is behind.
TEST_F(WriteStory, TakenButNotSavedSaysSo) {
    saver.fail = true;
    const WriteOutcome o = write(por2(21.0f));
    EXPECT_EQ(o.end, WriteEnd::WrittenNotSaved);
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->kind, ErrorKind::Io);
    EXPECT_EQ(o.text, "Прибор 4: настройка записана, но файл объекта не записан");
    EXPECT_EQ(line.model.slots[kGeneric].por2[2], 21.0f);
    EXPECT_EQ(kept(kGeneric).por2[2], 21.0f);
}

// A parameter write carries its block; a second write while one is awaited is refused as busy.
TEST_F(WriteStory, ParametersCarryTheirBlockAndOneWriteAtATime) {
    WriteRequest r;
    r.slot = kGeneric;
    r.command = kCmdParamWrite;
    r.next = line.model.slots[kGeneric];
    r.next.parval[2] = "-1200";
    r.service_mode = true;
    const Ttip& t = line.model.types[numtip(line.model, kGeneric)];
    auto block = param_block_from_texts(t, r.next);
    ASSERT_TRUE(block) << block.error();
    r.param_block = *block;
    ended.reset();
    ASSERT_FALSE(tx.begin(r, line.now_ms));
    const auto busy = tx.begin(por2(1.0f), line.now_ms);
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->end, WriteEnd::Busy);
    EXPECT_EQ(busy->error->kind, ErrorKind::Busy);
    ASSERT_TRUE(line.run([&] { return ended.has_value(); }));
    EXPECT_EQ(ended->end, WriteEnd::Written) << ended->text;
    EXPECT_EQ(ended->text, "Прибор 4: параметры записаны");
    EXPECT_EQ(kept(kGeneric).parval[2].str(), "-1200");
    EXPECT_EQ(line.model.slots[kGeneric].parval[2].str(), "-1200");
}

// Outside service mode a parameter entry is saved into the object file, and nothing goes out
// on the line though it is connected.
TEST_F(WriteStory, ParametersOutsideServiceModeAreSavedAndNotSent) {
    line.engine->set_service_mode(false);
    WriteRequest r;
    r.slot = kGeneric;
    r.command = kCmdParamWrite;
    r.next = line.model.slots[kGeneric];
    r.next.parval[1] = "9";
    r.service_mode = false;
    const Ttip& t = line.model.types[numtip(line.model, kGeneric)];
    auto block = param_block_from_texts(t, r.next);
    ASSERT_TRUE(block) << block.error();
    r.param_block = *block;
    const WriteOutcome o = write(r);
    EXPECT_EQ(o.end, WriteEnd::SavedNotSent) << o.text;
    EXPECT_NE(o.text.find("только в сервисном режиме"), std::string::npos) << o.text;
    DeviceModel back;
    make_demo_types(back);
    ASSERT_TRUE(rdf_cfg(dir.file("demo.dt"), back));
    EXPECT_EQ(back.slots[kGeneric].parval[1].str(), "9");
    // A second of the line: the polls go on, the parameter write never goes out.
    line.run([] { return false; }, 100);
    int writes = 0;
    for (const auto& e : line.events)
        if (const auto* q = std::get_if<ev::RequestSent>(&e); q && q->command == kCmdParamWrite)
            ++writes;
    EXPECT_EQ(writes, 0);
    EXPECT_GT(line.count<ev::RequestSent>(), 0);
}

}  // namespace

namespace {

// A write the engine keeps awaiting (here: the engine is never stepped, as on a line that never
// goes quiet) is given up at the deadline, counted in the core's time, and leaves the slot as
// it was.
TEST_F(WriteStory, AnAwaitedWriteIsGivenUpAtTheDeadline) {
    const float slot_before = line.model.slots[kGeneric].por2[2];
    const int64_t start = line.now_ms;
    ASSERT_FALSE(tx.begin(por2(55.0f), start));
    EXPECT_FALSE(tx.tick(start + station::WriteTransaction::kDeadlineMs - 1));
    const auto o = tx.tick(start + station::WriteTransaction::kDeadlineMs);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->end, WriteEnd::NotTaken);
    ASSERT_TRUE(o->error);
    EXPECT_EQ(o->error->kind, ErrorKind::NoAnswer);
    EXPECT_EQ(line.model.slots[kGeneric].por2[2], slot_before);
    EXPECT_FALSE(tx.waiting());
    EXPECT_EQ(saver.saves, 0);
}

}  // namespace

namespace {

// "Корр.времени": the instrument's clock goes through the same write, but nothing of the object
// changes, so neither slot nor file is touched whatever the instrument does; a refusal or a
// silence is told with its kind.
TEST_F(WriteStory, ClockCorrectionTakenRefusedOrSilentNeverTouchesTheObject) {
    struct Case {
        const char* name;
        std::function<void(SimLine&)> fault;
        WriteEnd end;
        std::optional<ErrorKind> kind;
        const char* text;
    } cases[] = {
        {"taken", [](SimLine&) {}, WriteEnd::Written, std::nullopt, "Прибор 4: часы исправлены"},
        {"refused", [](SimLine& s) { s.at(kGeneric).faults.refuse = 2; }, WriteEnd::NotTaken,
         ErrorKind::Refused, "Прибор 4 не принял коррекцию времени (код ответа 2)"},
        {"silent", [](SimLine& s) { s.at(kGeneric).faults.silent = true; }, WriteEnd::NotTaken,
         ErrorKind::NoAnswer, "Прибор 4 не ответил на коррекцию времени"},
    };
    const InstStamp pc = pc_stamp(line.clock.now());
    const std::string file_before = bytes_of(dir.file("demo.dt"));
    const Tslot slot_before = line.model.slots[kGeneric];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const InstStamp far{23, 1000};
        line.driver->locked([&] {
            line.sim.at(kGeneric).faults = {};
            line.sim.at(kGeneric).clock_base = far;
            c.fault(line.sim);
        });
        WriteRequest r;
        r.slot = kGeneric;
        r.command = kCmdClockSet;
        r.service_mode = true;
        r.save_file = false;
        const std::size_t seen = line.events.size();
        const WriteOutcome o = write(r);
        EXPECT_EQ(o.end, c.end) << o.text;
        EXPECT_EQ(o.text, c.text);
        EXPECT_EQ(o.error.has_value(), c.kind.has_value());
        if (o.error && c.kind) {
            EXPECT_EQ(o.error->kind, *c.kind) << station::kind_name(o.error->kind);
        }
        const InstStamp held =
            line.driver->locked([&] { return line.sim.at(kGeneric).clock_base; });
        const InstStamp want = c.end == WriteEnd::Written ? pc : far;
        EXPECT_EQ(held.year, want.year);
        EXPECT_EQ(held.minutes, want.minutes);
        // The request went out (a repeated command: until the engine gave up), and nothing
        // more after the operator was told.
        int sent = 0;
        for (std::size_t i = seen; i < line.events.size(); ++i)
            if (const auto* q = std::get_if<ev::RequestSent>(&line.events[i]);
                q && q->command == kCmdClockSet)
                ++sent;
        EXPECT_GE(sent, 1);
        const std::size_t told = line.events.size();
        line.run([] { return false; }, 30);
        for (std::size_t i = told; i < line.events.size(); ++i) {
            const auto* q = std::get_if<ev::RequestSent>(&line.events[i]);
            EXPECT_FALSE(q && q->command == kCmdClockSet) << "sent after the outcome";
        }
        EXPECT_EQ(saver.saves, 0);
        EXPECT_EQ(bytes_of(dir.file("demo.dt")), file_before);
        EXPECT_EQ(line.model.slots[kGeneric].por2[2], slot_before.por2[2]);
        EXPECT_EQ(line.model.slots[kGeneric].name.str(), slot_before.name.str());
    }
}

// A clock correction that cannot go out is not kept for later: outside service mode or without
// a connection it says why and sends nothing.
TEST_F(WriteStory, ClockCorrectionWithoutServiceModeOrLineIsNotSent) {
    WriteRequest r;
    r.slot = kGeneric;
    r.command = kCmdClockSet;
    r.save_file = false;
    r.service_mode = false;
    WriteOutcome o = write(r);
    EXPECT_EQ(o.end, WriteEnd::NotSent);
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->kind, ErrorKind::Forbidden);
    EXPECT_EQ(o.text, "Прибор 4: запись в прибор только в сервисном режиме");

    line.engine->disconnect();
    r.service_mode = true;
    o = write(r);
    EXPECT_EQ(o.end, WriteEnd::NotSent);
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->kind, ErrorKind::LineDown);
    EXPECT_EQ(o.text, "Соединение не установлено");
    EXPECT_FALSE(tx.waiting());
    line.engine->connect();
    line.run([] { return false; }, 30);
    for (const auto& e : line.events) {
        const auto* q = std::get_if<ev::RequestSent>(&e);
        EXPECT_FALSE(q && q->command == kCmdClockSet);
    }
    EXPECT_EQ(saver.saves, 0);
}

// The calibration tables' OK: the points reach the object file through the write and nothing
// goes to the instrument; a file that cannot be written leaves the slot's points as they were.
// The transferred coefficients then reach the instrument with the sensor settings' write, taken
// or refused as every write is.
TEST_F(WriteStory, CalibrationPointsSavedThenCoefficientsWritten) {
    Tslot next = line.model.slots[kGeneric];
    ClbPoints p;
    p.refs[0] = "4.01";
    p.codes[0] = "1234";
    clb_store(next, 1, p);
    WriteRequest points;
    points.slot = kGeneric;
    points.next = next;
    points.read_back = false;
    const int sent_before = line.count<ev::RequestSent>();
    WriteOutcome o = write(points);
    EXPECT_EQ(o.end, WriteEnd::Saved);
    EXPECT_EQ(o.text, "Сохранено в файле объекта");
    DeviceModel back;
    make_demo_types(back);
    ASSERT_TRUE(rdf_cfg(dir.file("demo.dt"), back));
    EXPECT_EQ(back.slots[kGeneric].clb[1][1][1].str(), "4.01");
    EXPECT_EQ(back.slots[kGeneric].clb[2][1][1].str(), "1234");
    EXPECT_EQ(line.count<ev::RequestSent>(), sent_before);  // nothing went out

    // The file cannot be written: the slot keeps the points the file holds.
    p.refs[0] = "6.86";
    clb_store(next, 1, p);
    points.next = next;
    const std::string file_before = bytes_of(dir.file("demo.dt"));
    saver.fail = true;
    o = write(points);
    saver.fail = false;
    EXPECT_EQ(o.end, WriteEnd::NotSaved);
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->kind, ErrorKind::Io);
    EXPECT_EQ(o.text, "Файл объекта не записан");
    EXPECT_EQ(line.model.slots[kGeneric].clb[1][1][1].str(), "4.01");
    EXPECT_EQ(bytes_of(dir.file("demo.dt")), file_before);

    // The coefficients transferred into the slot go out with the settings.
    struct Case {
        const char* name;
        uint8_t refuse;
        WriteEnd end;
    } cases[] = {{"refused", 2, WriteEnd::NotTaken}, {"taken", 0, WriteEnd::Written}};
    const float inv_a1_before = line.model.slots[kGeneric].inv_a1[1];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        line.driver->locked([&] { line.sim.at(kGeneric).faults.refuse = c.refuse; });
        WriteRequest w;
        w.slot = kGeneric;
        w.command = kCmdConfigWrite;
        w.next = line.model.slots[kGeneric];
        clb_transfer(w.next, 1, ClbCoefs{-0.012f, 393.6574f, -0.00012921f});
        w.service_mode = true;
        const std::string before = bytes_of(dir.file("demo.dt"));
        o = write(w);
        EXPECT_EQ(o.end, c.end) << o.text;
        const bool taken = c.end == WriteEnd::Written;
        EXPECT_EQ(kept(kGeneric).inv_a1[1], taken ? 393.6574f : inv_a1_before);
        EXPECT_EQ(line.model.slots[kGeneric].inv_a1[1], taken ? 393.6574f : inv_a1_before);
        if (!taken) {
            EXPECT_EQ(bytes_of(dir.file("demo.dt")), before);
        }
    }
    DeviceModel after;
    make_demo_types(after);
    ASSERT_TRUE(rdf_cfg(dir.file("demo.dt"), after));
    EXPECT_EQ(after.slots[kGeneric].inv_a1[1], 393.6574f);
    EXPECT_EQ(after.slots[kGeneric].clb[1][1][1].str(), "4.01");
}

}  // namespace
