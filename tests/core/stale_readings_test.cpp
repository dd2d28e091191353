// SPDX-License-Identifier: GPL-3.0-or-later
// Readings that stopped coming are never shown as live, and the status line says in plain
// words when no instrument answers.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "comm/instrument_cmds.h"
#include "comm/poll_watch.h"
#include "comm/reading_watch.h"
#include "engine_harness.h"

using namespace kalvor;
using enginetest::Bytes;
using enginetest::Harness;

namespace {

struct LosingPort : enginetest::ScriptPort {
    bool gone = false;
    bool lost() const override { return gone; }
};

// Two instruments: slot 1 a PM-330 in alarm with a value out of its thresholds (red panel and
// red field), slot 2 a generic type with six visible rows.
struct Line {
    DeviceModel m;
    enginetest::Recorder ui;
    LosingPort port;
    Engine engine{m, ui};
    bool answer = true;

    Line() {
        enginetest::make_object(m, 2, {"PM-330", "m-six"});
        Ttip& g = m.types[2];
        g.name = "m-six";
        g.nsens = 6;
        g.nvis = 6;
        m.ntypes = 2;
        nach_zap(m, 2);
        for (int k = 1; k <= 8; ++k) {
            m.slots[1].por_min[k] = m.slots[2].por_min[k] = 0.0f;
            m.slots[1].por_max[k] = m.slots[2].por_max[k] = 10.0f;
        }
        port.responder = [this](const Bytes& req) {
            if (!answer) return Bytes{};
            return Harness::address(req) == 1 ? enginetest::poll_answer(1, {99, 2, 3, 4})
                                              : enginetest::poll_answer(0, {1, 2, 3, 4, 5, 99});
        };
        engine.set_port(&port);
        for (int s = 1; s <= kSlots; ++s) engine.set_panel_shown(s, s <= 2);
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) engine.tick();
    }
    static bool looks_stale(const PanelState& p) {
        bool empty = p.stale && p.panel == Colour::Normal;
        for (int k = 1; k <= kSensors; ++k)
            empty = empty && p.text[k].empty() && p.colour[k] == Colour::Normal;
        return empty;
    }
};

}  // namespace

TEST(StaleReadings, LiveRedPanelsLookStaleAfterEveryWayOfLosingThem) {
    const std::pair<const char*, std::function<void(Line&)>> ways[] = {
        {"instruments given up",
         [](Line& l) {
             l.answer = false;
             l.ticks(200);
         }},
        {"port lost",
         [](Line& l) {
             l.port.gone = true;
             l.ticks(1);
         }},
        {"disconnected", [](Line& l) { l.engine.disconnect(); }},
    };
    for (const auto& [name, lose] : ways) {
        Line l;
        l.engine.connect();
        l.ticks(60);
        ASSERT_EQ(l.engine.panel(1).panel, Colour::Red) << name;
        ASSERT_EQ(l.engine.panel(2).colour[6], Colour::Red) << name;
        ASSERT_FALSE(l.engine.panel(2).text[5].empty()) << name;
        ASSERT_FALSE(l.engine.panel(2).stale) << name;
        lose(l);
        EXPECT_TRUE(Line::looks_stale(l.engine.panel(1))) << name;
        // The generic panel's rows past the fourth go stale too.
        EXPECT_TRUE(Line::looks_stale(l.engine.panel(2))) << name;
    }
}

TEST(StaleReadings, GoodAnswerMakesAPanelLiveAgain) {
    Line l;
    l.engine.connect();
    l.answer = false;
    l.ticks(200);
    ASSERT_TRUE(l.engine.panel(2).stale);
    l.answer = true;
    l.ticks(100);
    EXPECT_FALSE(l.engine.panel(2).stale);
    EXPECT_FALSE(l.engine.panel(2).text[1].empty());
    EXPECT_EQ(l.engine.panel(2).colour[6], Colour::Red);
}

TEST(StaleReadings, StatusSaysWhenNoInstrumentAnswersAndKeepsSaying) {
    struct Watched : enginetest::Recorder {
        PollWatch watch;
        const Engine* engine = nullptr;
        std::string status;
        News news = News::Routine;
        void on_event(const EngineEvent& e) override {
            events.push_back(e);
            const OperatorText t = watch.text(e, *engine);
            if (t.status) {
                status = *t.status;
                news = t.news;
            }
        }
    } ui;
    Line l;
    Engine engine{l.m, ui};
    ui.engine = &engine;
    engine.set_port(&l.port);
    for (int s = 1; s <= kSlots; ++s) engine.set_panel_shown(s, s <= 2);
    engine.connect();
    for (int i = 0; i < 60; ++i) engine.tick();
    EXPECT_NE(ui.status, kNoneAnswerText);

    l.answer = false;
    // One instrument given up is not yet "none": that takes both.
    int gave_up = 0;
    for (int i = 0; i < 400 && !ui.watch.none_answer(); ++i) {
        engine.tick();
        gave_up = static_cast<int>(std::count_if(ui.events.begin(), ui.events.end(), [](auto& e) {
            return std::holds_alternative<ev::PollGaveUp>(e);
        }));
    }
    ASSERT_TRUE(ui.watch.none_answer());
    EXPECT_EQ(gave_up, 2);
    // The polls keep going out and do not overwrite it; it is a finding the status line holds,
    // not the give-up's routine news.
    for (int i = 0; i < 100; ++i) engine.tick();
    EXPECT_EQ(ui.status, kNoneAnswerText);
    EXPECT_EQ(ui.news, News::Outcome);

    l.answer = true;
    for (int i = 0; i < 100; ++i) engine.tick();
    EXPECT_FALSE(ui.watch.none_answer());
    EXPECT_NE(ui.status, kNoneAnswerText);
}

TEST(StaleReadings, ConnectingWithNothingToPollSaysSo) {
    for (int kvo : {0, 2}) {
        DeviceModel m;
        enginetest::make_object(m, kvo);
        enginetest::Recorder rec;
        Engine engine{m, rec};
        PollWatch watch;
        engine.connect();
        std::string status;
        News news = News::Routine;
        for (const auto& e : rec.events)
            if (auto t = watch.text(e, engine); t.status) {
                status = *t.status;
                news = t.news;
            }
        // No panel shown (none in the object, or every one closed).
        EXPECT_EQ(status, kNothingToPollText) << kvo;
        EXPECT_EQ(news, News::Outcome) << kvo;
    }
}

// What the pH and temperature calibration asks before correcting a temperature: whether the
// instrument's readings are live. Every way of losing them, and the good answer that brings
// them back.
TEST(StaleReadings, ReadingWatchKnowsWhenAReadingIsLive) {
    Line l;
    ReadingWatch w;
    std::size_t seen = 0;
    auto feed = [&] {
        for (; seen < l.ui.events.size(); ++seen) w.on_event(l.ui.events[seen]);
    };
    EXPECT_EQ(w.state(1), ReadingState::NotConnected);
    l.engine.connect();
    feed();
    EXPECT_EQ(w.state(1), ReadingState::NotPolled);
    l.ticks(60);
    feed();
    EXPECT_EQ(w.state(1), ReadingState::Live);
    EXPECT_EQ(w.state(2), ReadingState::Live);
    EXPECT_EQ(w.state(3), ReadingState::NotPolled);  // no panel shown: never polled

    l.answer = false;
    l.ticks(200);
    feed();
    EXPECT_EQ(w.state(1), ReadingState::GivenUp);
    l.answer = true;
    l.ticks(100);
    feed();
    EXPECT_EQ(w.state(1), ReadingState::Live);

    l.engine.disconnect();
    feed();
    EXPECT_EQ(w.state(1), ReadingState::NotConnected);
    l.engine.connect();
    feed();
    EXPECT_EQ(w.state(1), ReadingState::NotPolled);  // the old values are not the present ones
    l.ticks(60);
    feed();
    ASSERT_EQ(w.state(1), ReadingState::Live);

    l.port.gone = true;
    l.ticks(1);
    feed();
    EXPECT_EQ(w.state(1), ReadingState::NotConnected);
    EXPECT_EQ(w.state(2), ReadingState::NotConnected);
}
