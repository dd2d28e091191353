// SPDX-License-Identifier: GPL-3.0-or-later
// Auto-detection around the engine's walk: an instrument found again keeps what the station
// holds of it, a new or changed one gets its type's defaults and then its settings read, and
// every row is told.
#include "comm/detect_run.h"

#include <gtest/gtest.h>

#include "comm/command_engine.h"
#include "comm/instrument_cmds.h"
#include "model/object_form.h"
#include "sim/demo_files.h"

using namespace kalvor;

namespace {

// The demo object with station data of its own in slot 1: coefficients, thresholds, a
// parameter, a calibration point, a data folder and a panel place the type defaults lack.
DeviceModel plant() {
    DeviceModel m;
    make_demo_types(m);
    make_demo_object(m);
    Tslot& s = m.slots[1];
    s.a0[2] = -41.5f;
    s.por1[1] = 3.5f;
    s.parval[2] = "6.9";
    s.pan_x = 333;
    s.pan_y = 444;
    m.comp[1].cells[4] = "d:/plant/pH1/";
    s.data_dir = "d:/plant/pH1/";
    return m;
}

// What the engine does when the last row answers: composition cells and names from the
// answers, then the type defaults from the first row.
void engine_fills(DeviceModel& m, int first, const std::vector<ev::DetectFound>& found) {
    for (const auto& f : found) {
        m.slots[f.slot].name = f.name;
        m.comp[f.slot].cells[1] = f.name;
        m.comp[f.slot].cells[2] = f.type;
        m.comp[f.slot].cells[3] = "1";
        m.comp[f.slot].cells[4] = autodetect_data_dir(f.slot);
    }
    nach_zap(m, first);
}

}  // namespace

TEST(DetectRun, KeepsTheSameInstrumentAndReadsNewOnes) {
    DeviceModel m = plant();
    const Tslot before = m.slots[1];
    DetectRun run;
    run.start(m, 1);
    detect_offsets(m, 1);
    const std::vector<ev::DetectFound> found = {
        {1, "Ввод воды", "PM-330"},  // the same instrument
        {2, "Отстойник", "PM-320"},  // the same name, another type: changed
        {3, "Новый", "PM-320"},      // another instrument
        {4, "Сброс", "m-unknown"},   // a type the types file lacks
    };
    for (std::size_t i = 0; i < found.size(); ++i)
        EXPECT_EQ(run.on_event(found[i]),
                  i + 1 < found.size() ? DetectStep::None : DetectStep::Merge);
    engine_fills(m, 1, found);
    ASSERT_EQ(run.merge(m, true), DetectStep::Post);

    const Tslot& kept = m.slots[1];
    EXPECT_EQ(kept.a0[2], -41.5f);
    EXPECT_EQ(kept.por1[1], 3.5f);
    EXPECT_EQ(kept.parval[2].str(), "6.9");
    EXPECT_EQ(kept.clb, before.clb);
    EXPECT_EQ(kept.pan_x, 333);
    EXPECT_EQ(kept.pan_y, 444);
    EXPECT_EQ(kept.data_dir.str(), "d:/plant/pH1/");
    EXPECT_EQ(m.comp[1].data_dir(), "d:/plant/pH1/");
    EXPECT_EQ(m.slots[2].pan_x, 10 * 2 + 10);  // changed: the starting place stays
    EXPECT_EQ(m.comp[2].data_dir(), autodetect_data_dir(2));

    // New and changed instruments are read one command after the other.
    const std::pair<int, uint8_t> reads[] = {
        {2, kCmdSettingsRead}, {2, kCmdParamRead}, {3, kCmdSettingsRead}};
    const EngineEvent answers[] = {ev::SettingsReceived{2}, ev::ParamsReceived{2},
                                   ev::CommandGaveUp{3, kCmdSettingsRead}};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(run.post_next(), reads[i]);
        EXPECT_EQ(run.on_event(ev::RequestSent{reads[i].first, reads[i].second, 0}),
                  DetectStep::None);
        EXPECT_EQ(run.on_event(ev::PollDecoded{1, 0}), DetectStep::None);
        // The next read is posted at once: the engine polls before it, so that it counts its
        // tries afresh (the engine's tests and the detection story see the poll on the line).
        EXPECT_EQ(run.on_event(answers[i]), i < 2 ? DetectStep::Post : DetectStep::Finished);
        EXPECT_EQ(run.on_event(ev::SettingsReceived{2}), DetectStep::None);
    }
    ASSERT_EQ(run.rows().size(), 4u);
    EXPECT_EQ(run.rows()[0].end, DetectEnd::Kept);
    EXPECT_EQ(run.rows()[1].end, DetectEnd::Read);
    EXPECT_EQ(run.rows()[2].end, DetectEnd::Reset);  // its settings never came
    EXPECT_EQ(run.rows()[3].end, DetectEnd::Reset);
    EXPECT_EQ(detect_text(run.rows()),
              "1 «Ввод воды» PM-330: тот же прибор, настройка станции сохранена\n"
              "2 «Отстойник» PM-320: настройка и параметры прочитаны из прибора\n"
              "3 «Новый» PM-320: начальные данные типа (Прибор 3 не ответил на чтение настройки)\n"
              "4 «Сброс» m-unknown: начальные данные типа (типа нет в файле типов)");
    EXPECT_FALSE(run.running());
}

TEST(DetectRun, WithoutALineNewInstrumentsKeepTheDefaults) {
    DeviceModel m = plant();
    DetectRun run;
    run.start(m, 3);
    const std::vector<ev::DetectFound> found = {{3, "Дозирование", "PM-320"}, {4, "Иной", "m-pH4"}};
    EXPECT_EQ(run.on_event(ev::DetectFound{1, "x", "PM-330"}), DetectStep::None);  // not its row
    EXPECT_EQ(run.on_event(found[0]), DetectStep::None);
    EXPECT_EQ(run.on_event(found[1]), DetectStep::Merge);
    engine_fills(m, 3, found);
    m.slots[4].por1[1] = 99.0f;  // whatever the engine left, the merge gives the defaults
    EXPECT_EQ(run.merge(m, false), DetectStep::Finished);
    EXPECT_EQ(run.rows()[0].end, DetectEnd::Kept);
    EXPECT_EQ(run.rows()[1].end, DetectEnd::Reset);
    EXPECT_EQ(run.rows()[1].why, "соединение не установлено");
    Tslot defaults;
    slot_defaults(m.types[4], defaults);
    EXPECT_EQ(m.slots[4].por1[1], defaults.por1[1]);
    EXPECT_EQ(m.slots[4].name.str(), "Иной");
}

TEST(DetectRun, SameInstrumentComparesTheNameAsTheInstrumentKeepsIt) {
    CompRow row;
    row.cells[1] = "Ввод воды, основной";  // longer than the instrument's 14 characters
    row.cells[2] = "PM-330";
    EXPECT_TRUE(same_instrument(row, "Ввод воды, осн", "PM-330"));
    EXPECT_TRUE(same_instrument(row, "Ввод воды, осн    ", "PM-330"));
    EXPECT_FALSE(same_instrument(row, "Ввод воды, осн", "PM-320"));
    EXPECT_FALSE(same_instrument(row, "Ввод", "PM-330"));
    CompRow empty;
    EXPECT_FALSE(same_instrument(empty, "", "PM-330"));
}
