// SPDX-License-Identifier: GPL-3.0-or-later
// An instrument write as every writing window makes it, over the simulated instruments: sent,
// acknowledged, then saved; refused, unanswered or cut off, it leaves the object file and the
// slot as they were and says why.
#include "station/write_transaction.h"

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
