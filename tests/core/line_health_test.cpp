// SPDX-License-Identifier: GPL-3.0-or-later
// Line health from the engine's events, with a clock the test moves.
#include "comm/line_health.h"

#include <gtest/gtest.h>

#include "comm/instrument_cmds.h"
#include "comm/line_health_table.h"

namespace kalvor {
namespace {

struct StepClock : Clock {
    CivilTime t{2024, 3, 1, 10, 5, 0};
    CivilTime now() const override { return t; }
};

ev::RequestSent poll(int s) {
    return {s, kCmdPoll, 0};
}

TEST(LineHealth, CountsEachOutcomeOfPollsAndCommandsForItsInstrument) {
    StepClock clock;
    LineHealth h(clock);
    const std::vector<EngineEvent> events = {
        // Instrument 1: answered at once.
        poll(1), ev::LineAlive{}, ev::PollDecoded{1, 0},
        // Instrument 2: a damaged answer (told on every step until the line clears), a
        // repetition, the answer of another command, a third try, given up.
        poll(2), ev::Damaged{}, ev::Damaged{}, ev::Damaged{}, poll(2), ev::WrongCommand{}, poll(2),
        ev::PollGaveUp{2},
        // Instrument 3: a settings read repeated once and answered; a clock set given up; an
        // archive read of record 7 repeated; the acknowledgement of another command.
        ev::RequestSent{3, kCmdSettingsRead, 0}, ev::RequestSent{3, kCmdSettingsRead, 0},
        ev::SettingsReceived{3}, ev::RequestSent{3, kCmdClockSet, 0},
        ev::CommandGaveUp{3, kCmdClockSet}, ev::RequestSent{3, kCmdArchiveRead, 7},
        ev::RequestSent{3, kCmdArchiveRead, 7}, ev::RequestSent{3, kCmdArchiveRead, 8},
        ev::RequestSent{3, kCmdParamWrite, 0}, ev::WrongAcknowledgement{0x20},
        // Instrument 1 again, now without an answer yet.
        poll(1)};
    for (const auto& e : events) h.on_event(e);

    const struct {
        int slot;
        int polls, answers, commands, replies, crc, wrong, gave_up, retries;
    } want[] = {
        {1, 2, 1, 0, 0, 0, 0, 0, 0},
        {2, 3, 0, 0, 0, 1, 1, 1, 2},
        {3, 0, 0, 7, 1, 0, 1, 1, 2},
        {4, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& w : want) {
        SCOPED_TRACE(w.slot);
        const LineCounters& c = h.counters(w.slot);
        EXPECT_EQ(c.polls, w.polls);
        EXPECT_EQ(c.answers, w.answers);
        EXPECT_EQ(c.commands, w.commands);
        EXPECT_EQ(c.replies, w.replies);
        EXPECT_EQ(c.crc_errors, w.crc);
        EXPECT_EQ(c.wrong, w.wrong);
        EXPECT_EQ(c.gave_up, w.gave_up);
        EXPECT_EQ(c.retries, w.retries);
    }
    EXPECT_TRUE(h.counters(1).last_good.has_value());
    EXPECT_FALSE(h.counters(2).last_good.has_value());
    EXPECT_TRUE(h.counters(3).last_good.has_value());
    EXPECT_TRUE(h.seen(3));
    EXPECT_FALSE(h.seen(4));
    // Polls still awaited do not count against the share; instrument 2 failed all three.
    EXPECT_EQ(h.good_share(1), 1.0);
    EXPECT_EQ(h.good_share(2), 0.0);
    EXPECT_FALSE(h.good_share(3).has_value());
    EXPECT_FALSE(h.good_share(4).has_value());
}

TEST(LineHealth, TheShareCoversTheLastMinutesOnly) {
    StepClock clock;
    LineHealth h(clock);
    auto answered = [&] {
        h.on_event(poll(5));
        h.on_event(ev::PollDecoded{5, 0});
    };
    auto failed = [&] {
        h.on_event(poll(5));
        h.on_event(poll(5));
        h.on_event(poll(5));
        h.on_event(ev::PollGaveUp{5});
    };
    // 10:05 three failed polls (one give-up), 10:07 three answered: half of six.
    failed();
    clock.t.minute = 7;
    for (int i = 0; i < 3; ++i) answered();
    EXPECT_EQ(h.good_share(5), 0.5);
    // At 10:09 the 10:05 minute is still inside the five minutes, at 10:10 it has left.
    clock.t.minute = 9;
    EXPECT_EQ(h.good_share(5), 0.5);
    clock.t.minute = 10;
    EXPECT_EQ(h.good_share(5), 1.0);
    // The window follows the date, not only the minute: a day later nothing is in it.
    clock.t.day = 2;
    EXPECT_FALSE(h.good_share(5).has_value());
    // The totals stay.
    EXPECT_EQ(h.counters(5).polls, 6);
    EXPECT_EQ(h.counters(5).answers, 3);
    // A new connection: the first poll after it is no repetition.
    h.on_event(poll(5));
    h.on_event(ev::ConnectionChanged{true});
    h.on_event(poll(5));
    EXPECT_EQ(h.counters(5).retries, 2);
    h.reset();
    EXPECT_EQ(h.counters(5).polls, 0);
}

}  // namespace
}  // namespace kalvor

namespace kalvor {
namespace {

TEST(LineHealthTable, RowsNameTheInstrumentAndSayNoiseOrSilence) {
    DeviceModel m;
    m.obj.kvo = 4;
    for (int s = 1; s <= 4; ++s) m.slots[s].name = "Прибор " + std::to_string(s);
    StepClock clock;
    int64_t ms = 0;
    LineHealth h(clock, [&] { return ms; });
    auto poll = [&](int s) { h.on_event(ev::RequestSent{s, kCmdPoll, 0}); };
    // 1: healthy, answered yesterday at 23:59:58 and not since.
    clock.t = {2024, 2, 29, 23, 59, 58};
    poll(1);
    h.on_event(ev::PollDecoded{1, 0});
    clock.t = {2024, 3, 1, 10, 5, 0};
    // 2: noisy: damaged, repeated, answered; twice.
    for (int i = 0; i < 2; ++i) {
        poll(2);
        h.on_event(ev::Damaged{});
        poll(2);
        h.on_event(ev::PollDecoded{2, 0});
        ms += 2500;
    }
    ms -= 2500;
    // 3: silent: three tries, given up.
    for (int i = 0; i < 3; ++i) poll(3);
    h.on_event(ev::PollGaveUp{3});
    // 4: never polled.
    const auto rows = line_health_rows(m, h, clock.now());
    ASSERT_EQ(rows.size(), 4u);
    const std::vector<std::vector<std::string>> want = {
        {"1", "Прибор 1", "1", "1", "0", "0", "0", "0", "29.02.24 23:59:58", "—", "—", "норма"},
        {"2", "Прибор 2", "4", "2", "2", "0", "0", "2", "10:05:00", "50", "2.5", "помехи"},
        {"3", "Прибор 3", "3", "0", "0", "0", "1", "2", "—", "0", "—", "молчит"},
        {"4", "Прибор 4", "0", "0", "0", "0", "0", "0", "—", "—", "—", "нет обмена"},
    };
    EXPECT_EQ(rows, want);
    EXPECT_EQ(line_health_headers().size(), want[0].size());
    // Answers missing without damage while some still come: "сбои".
    LineCounters c;
    c.polls = 10;
    c.answers = 6;
    c.retries = 4;
    EXPECT_EQ(line_verdict(c, 0.6), "сбои");
}

TEST(LineHealth, RefreshPeriodIsTheMeanOfTheLastAnswersOrTheSilenceSince) {
    StepClock clock;
    int64_t ms = 0;
    LineHealth h(clock, [&] { return ms; });
    auto answer_at = [&](int64_t t) {
        ms = t;
        h.on_event(ev::RequestSent{1, kCmdPoll, 0});
        h.on_event(ev::PollDecoded{1, 0});
    };
    EXPECT_FALSE(h.refresh_s(1));
    answer_at(1000);
    EXPECT_FALSE(h.refresh_s(1));  // one answer is no period yet
    answer_at(1300);
    answer_at(1700);
    EXPECT_DOUBLE_EQ(*h.refresh_s(1), 0.35);
    ms = 2000;  // the next answer is not late yet
    EXPECT_DOUBLE_EQ(*h.refresh_s(1), 0.35);
    ms = 23700;  // answers stopped: the silence since the last one
    EXPECT_DOUBLE_EQ(*h.refresh_s(1), 22.0);
    // The period follows the last answers only: a slow start is forgotten.
    for (int64_t t = 30000; t <= 30000 + 100 * 40; t += 100) answer_at(t);
    EXPECT_DOUBLE_EQ(*h.refresh_s(1), 0.1);
    h.reset();
    EXPECT_FALSE(h.refresh_s(1));

    struct Text {
        std::optional<double> s;
        const char* text;
    } texts[] = {{std::nullopt, "—"}, {0.064, "0.1"}, {0.35, "0.3"}, {9.8, "9.8"},
                 {9.96, "10"},        {22.4, "22"},   {125.0, "125"}};
    for (const Text& t : texts) EXPECT_EQ(refresh_text(t.s), t.text);
}

}  // namespace
}  // namespace kalvor
