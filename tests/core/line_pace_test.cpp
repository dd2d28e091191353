// SPDX-License-Identifier: GPL-3.0-or-later
// The paced line: the pure rules of its silence, and the engine that follows them on a
// millisecond clock the test sets. With the default second the engine counts ticks as always
// (the other engine tests).
#include "comm/line_pace.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine_harness.h"

using namespace kalvor;
using namespace enginetest;

TEST(LinePace, SilenceRules) {
    struct Case {
        int baud;
        int64_t line_ms_of_6;  // a poll request on the wire
        int partial_ms;
    } speeds[] = {
        {4800, 13, 42},                               // 20 byte times are longer than 30 ms
        {9600, 7, 30},                                // 20.8 ms: the 30 ms floor
        {19200, 4, 30}, {115200, 1, 30}, {0, 0, 30},  // unknown speed: the floor alone
    };
    for (const Case& c : speeds) {
        EXPECT_EQ(line_ms(6, c.baud), c.line_ms_of_6) << c.baud;
        EXPECT_EQ(partial_drop_ms(c.baud), c.partial_ms) << c.baud;
    }

    struct Due {
        int quiet_ms, baud;
        int64_t silence_ms;
        PaceDue due;
    } dues[] = {
        {50, 19200, 0, {false, false, false, false}}, {50, 19200, 29, {false, false, false, false}},
        {50, 19200, 30, {true, false, false, false}}, {50, 19200, 49, {true, false, false, false}},
        {50, 19200, 50, {true, true, true, false}},   {50, 19200, 999, {true, true, true, false}},
        {50, 19200, 1000, {true, true, true, true}},  // an instrument given up: the full second
        {20, 4800, 20, {false, true, true, false}},  // a request may go before a partial is dropped
        {500, 9600, 300, {true, true, false, false}}, {999, 9600, 998, {true, true, false, false}},
        {999, 9600, 999, {true, true, true, false}},
    };
    for (const Due& d : dues)
        EXPECT_EQ(pace_due({d.quiet_ms, d.baud}, d.silence_ms), d.due)
            << d.quiet_ms << " ms quiet, " << d.silence_ms << " ms silence";

    // The quiet counter keeps the tick engine's meaning: above 10 is past the quiet time.
    EXPECT_EQ(quiet_tenths({50, 19200}, 4), 0);
    EXPECT_EQ(quiet_tenths({50, 19200}, 25), 5);
    EXPECT_EQ(quiet_tenths({50, 19200}, 55), 11);
    EXPECT_EQ(quiet_tenths({50, 19200}, -3), 0);

    for (auto [quiet, step] : {std::pair{20, 2}, {50, 5}, {100, 10}, {999, 10}, {5, 1}})
        EXPECT_EQ(pace_step_ms(quiet), step) << quiet;
    EXPECT_FALSE(LinePace{}.paced());
    EXPECT_TRUE((LinePace{999, 0}.paced()));
}

namespace {

// An engine on a paced line whose clock moves only when the test steps it, one millisecond a
// step.
struct Paced : Harness {
    int64_t now = 1000;
    std::vector<int64_t> sent_at;

    Paced(int quiet_ms, int baud, int instruments = 1, bool net = false) {
        port.net = net;
        make_object(m, instruments);
        std::set<int> all;
        for (int s = 1; s <= instruments; ++s) all.insert(s);
        show(all);
        engine.set_pace({quiet_ms, baud});
        engine.set_monotonic([this] { return now; });
        engine.connect();
    }
    // Steps for `ms` milliseconds, noting when each request went out.
    void run(int64_t ms) {
        for (int64_t end = now + ms; now < end;) {
            ++now;
            const std::size_t before = port.sent.size();
            engine.tick();
            if (port.sent.size() > before) sent_at.push_back(now);
        }
    }
    void run_to_request(int limit = 3000) {
        const std::size_t before = port.sent.size();
        for (int i = 0; i < limit && port.sent.size() == before; ++i) run(1);
    }
};

Bytes answer_polls(const Bytes& req) {
    if (Harness::command(req) == kCmdPoll) return poll_answer(0, {1, 2, 3, 4});
    return {};
}

}  // namespace

TEST(PacedEngine, NextRequestFollowsTheLastByteByTheQuietTime) {
    struct Case {
        const char* what;
        int quiet_ms, baud;
        bool answers;
        std::vector<int64_t> gaps_ms;  // from one request to the next
    } cases[] = {
        // The answer is read one step after the request; the next request follows it by the
        // quiet time, not at a multiple of 100 ms.
        {"answered, 50 ms", 50, 19200, true, {51, 51, 51, 51}},
        {"answered, 20 ms", 20, 115200, true, {21, 21, 21, 21}},
        {"answered, 999 ms", 999, 9600, true, {1000, 1000, 1000, 1000}},
        // No answer: the silence counts from the request's last byte on the wire (4 ms at
        // 19200, 13 ms at 4800); after the third try the next instrument waits the full second.
        {"silent, 50 ms at 19200", 50, 19200, false, {54, 54, 1004, 54}},
        {"silent, 20 ms at 4800", 20, 4800, false, {33, 33, 1013, 33}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Paced p(c.quiet_ms, c.baud, 2);
        if (c.answers) p.port.responder = answer_polls;
        p.run_to_request();  // the first request goes out at once: the line was quiet
        for (int i = 0; i < 4; ++i) p.run_to_request();
        ASSERT_EQ(p.sent_at.size(), 5u);
        for (std::size_t i = 1; i < p.sent_at.size(); ++i)
            EXPECT_EQ(p.sent_at[i] - p.sent_at[i - 1], c.gaps_ms[i - 1]) << "request " << i;
        if (c.answers) {
            EXPECT_EQ(p.ui.slots_of<ev::PollDecoded>(), (std::vector<int>{1, 2, 1, 2}));
        } else {
            // Three tries of each instrument, as on the default line.
            std::vector<int> to;
            for (const Bytes& r : p.port.sent) to.push_back(Harness::address(r));
            EXPECT_EQ(to, (std::vector<int>{1, 1, 1, 2, 2}));
            EXPECT_EQ(p.ui.slots_of<ev::PollGaveUp>(), (std::vector<int>{1}));
        }
    }
}

TEST(PacedEngine, PartialAnswerIsDroppedAfterItsSilence) {
    struct Case {
        int baud;
        int64_t gap_ms;  // silence in the middle of the answer
        bool decoded;
    } cases[] = {
        {19200, 20, true},   {19200, 29, true}, {19200, 31, false},
        {4800, 40, true},    {4800, 43, false},  // 20 byte times: 41.7 ms
        {115200, 31, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.baud) + " baud, " + std::to_string(c.gap_ms) + " ms");
        Paced p(100, c.baud);
        p.run_to_request();
        const Bytes a = poll_answer(0, {1, 2, 3, 4});
        p.port.incoming.assign(a.begin(), a.begin() + 10);
        p.run(1 + c.gap_ms);
        p.port.incoming.assign(a.begin() + 10, a.end());
        p.run(2);
        EXPECT_EQ(p.ui.count<ev::PollDecoded>(), c.decoded ? 1 : 0);
        EXPECT_EQ(p.port.sent.size(), 1u);  // the quiet time has not passed
    }
}

TEST(PacedEngine, StepsFastOnlyWhileTheLineIsPaced) {
    Harness h;
    make_object(h.m, 1);
    EXPECT_EQ(h.engine.step_ms(100), 100);
    h.engine.set_pace({50, 19200});
    EXPECT_EQ(h.engine.step_ms(100), 5);
    EXPECT_EQ(h.engine.step_ms(2), 2);
    // The modem dialogue counts its own ticks: it is stepped at the tick.
    h.m.obj.phone = "5551234";
    h.engine.connect();
    EXPECT_TRUE(h.engine.modem_timer_on());
    EXPECT_EQ(h.engine.step_ms(100), 100);
}

TEST(NetTiming, AnswerGapAndWaitFollowWhatTheNetworkShows) {
    NetTiming t;
    // Before the network has shown anything: the floor, or 20 byte times when longer.
    EXPECT_EQ(t.answer_gap_ms(19200), NetTiming::kFloorMs);
    EXPECT_EQ(t.answer_gap_ms(300), 667);
    EXPECT_EQ(t.answer_wait_ms(), NetTiming::kFloorMs);
    // Chunks 35 ms apart, the first byte 30 ms after the request: still the floor.
    for (int i = 0; i < 5; ++i) t.chunk_gap(35);
    t.reply_delay(30);
    EXPECT_EQ(t.answer_gap_ms(19200), NetTiming::kFloorMs);
    EXPECT_EQ(t.answer_wait_ms(), NetTiming::kFloorMs);
    // A slower server: twice its longest recent gap and delay, with a margin.
    t.chunk_gap(80);
    t.reply_delay(120);
    EXPECT_EQ(t.answer_gap_ms(19200), 170);
    EXPECT_EQ(t.answer_wait_ms(), 260);
    // A silence of seconds is no chunking; shorter gaps wear the longest one down.
    t.chunk_gap(5000);
    EXPECT_EQ(t.answer_gap_ms(19200), 170);
    for (int i = 0; i < 40; ++i) t.chunk_gap(20);
    EXPECT_EQ(t.answer_gap_ms(19200), NetTiming::kFloorMs);
}

// On a network line an answer that comes in pieces tens of milliseconds apart is taken whole,
// where the same pieces end it on a serial line; and the next request waits for it.
TEST(PacedEngine, NetworkChunksMakeOneAnswer) {
    for (bool net : {false, true}) {
        SCOPED_TRACE(net ? "network" : "serial");
        Paced p(50, 19200);
        p.port.net = net;
        p.run_to_request();
        const Bytes a = poll_answer(0, {1, 2, 3, 4});
        // 19, then the rest 35 ms later, as a device server forwards them.
        p.port.incoming.assign(a.begin(), a.begin() + 19);
        p.run(36);
        p.port.incoming.assign(a.begin() + 19, a.end());
        p.run(2);
        EXPECT_EQ(p.ui.count<ev::PollDecoded>(), net ? 1 : 0);
        EXPECT_EQ(p.port.sent.size(), 1u);
    }
}

// An answer that comes after its request was given up is dropped and counted, never taken for
// the next request.
TEST(PacedEngine, LateAnswersAreDropped) {
    Paced p(50, 19200, 2);
    p.port.net = true;
    p.run_to_request();
    // Silence past the wait for an answer: the poll is sent again.
    p.run_to_request();
    ASSERT_EQ(p.port.sent.size(), 2u);
    const Bytes a = poll_answer(0, {1, 2, 3, 4});
    // The first try's answer comes late, during the second: it is taken once, and the second
    // answer, coming when nothing is awaited any more, is dropped and counted.
    p.port.incoming = a;
    p.run(1);
    EXPECT_EQ(p.ui.count<ev::PollDecoded>(), 1);
    p.port.incoming = a;
    p.run(1);
    EXPECT_EQ(p.ui.count<ev::PollDecoded>(), 1);
    EXPECT_EQ(p.engine.late_bytes(), a.size());
    EXPECT_EQ(p.ui.all<ev::LateBytes>(),
              (std::vector<ev::LateBytes>{{1, static_cast<int>(a.size())}}));
}

// The engine is held up (a stopped or starved process) while a poll's answer waits to be read.
// An answer the port's arrival stamp places in time is taken, dated when it came on the wall
// clock; one that came after the poll would have been given up, or, with no stamp, may have,
// is dropped as late and the poll asked again: no reading of an unknown moment is dated fresh.
TEST(PacedEngine, AnAnswerReadAfterAHoldUpIsDatedWhenItCameOrDropped) {
    constexpr int64_t kWall = 1'800'000'000'000;  // the wall clock at the engine's 0 ms
    struct Case {
        const char* what;
        bool net;
        int64_t held_ms;  // from the request to the step that reads the answer
        int64_t came_ms;  // from the request to the answer's stamp (-1: no stamp)
        bool taken;
        int64_t age_ms;  // of the reading taken
    } cases[] = {
        {"stamped, came in time", true, 7000, 17, true, 7000 - 17},
        {"stamped, came after the wait", true, 7000, 3000, false, 0},
        {"no stamp, 7 s held up", true, 7000, -1, false, 0},
        {"no stamp, serial line, 7 s held up", false, 7000, -1, false, 0},
        // A short stall of a starved machine, within the wait: taken, dated no later than the
        // request and the answer's own bytes allow (4 + 13 ms at 19200).
        {"no stamp, 260 ms held up", true, 260, -1, true, 260 - 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Paced p(50, 19200, 2);
        p.port.net = c.net;
        p.engine.set_wall_clock([&p] { return kWall + p.now; });
        p.run_to_request();
        const int64_t asked = p.now;
        p.port.incoming = poll_answer(0, {5, 6, 7, 8});
        p.port.arrival_wall_ms = c.came_ms < 0 ? 0 : kWall + asked + c.came_ms;
        p.now += c.held_ms;
        p.engine.tick();
        p.port.arrival_wall_ms = 0;
        if (c.taken) {
            ASSERT_EQ(p.ui.count<ev::PollDecoded>(), 1);
            const auto got = p.ui.all<ev::PollDecoded>().back();
            EXPECT_NEAR(got.age_ms, c.age_ms, 2);
            EXPECT_NEAR(got.at_ms, kWall + p.now - c.age_ms, 2);
            EXPECT_EQ(p.engine.late_bytes(), 0u);
            continue;
        }
        EXPECT_EQ(p.ui.count<ev::PollDecoded>(), 0);
        EXPECT_EQ(p.engine.late_bytes(), poll_answer(0, {5, 6, 7, 8}).size());
        // The same instrument is asked again, and its new answer is taken as of now.
        const std::size_t sent = p.port.sent.size();
        p.run_to_request();
        ASSERT_EQ(p.port.sent.size(), sent + 1);
        EXPECT_EQ(Harness::address(p.port.sent.back()), 1);
        p.port.incoming = poll_answer(0, {9, 9, 9, 9});
        p.run(2);
        ASSERT_EQ(p.ui.count<ev::PollDecoded>(), 1);
        EXPECT_LE(p.ui.all<ev::PollDecoded>().back().age_ms, 1);
    }
}

// On a network line a damaged poll answer that came whole (as many bytes as the answer has, or a
// stray byte more, whatever its header announces) has nothing more on the way: the poll is asked
// again after the quiet time, and after the third such answer the next instrument is asked
// without the full second. An answer cut short may still have its rest on the way: the
// network's longest gap and the full second go by first.
TEST(PacedEngine, AWholeDamagedAnswerIsAskedAgainAfterTheQuietTimeAlone) {
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        int64_t again_ms;  // from the answer's last byte to the same poll again, at least
        int64_t next_ms;   // from the third answer to the next instrument's poll, at least
    } cases[] = {
        {"whole, one data byte changed", [](Bytes& a) { a[6] ^= 0x10; }, 50, 50},
        {"a stray byte among the data", [](Bytes& a) { a.insert(a.begin() + 9, 0x5A); }, 50, 50},
        {"a stray byte ahead of the header", [](Bytes& a) { a.insert(a.begin(), 0xAA); }, 50, 50},
        {"the length field garbled", [](Bytes& a) { a[1] ^= 0x40; }, 50, 50},
        {"cut short by one byte",
         [](Bytes& a) {
             a[6] ^= 0x10;
             a.pop_back();
         },
         NetTiming::kFloorMs, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Paced p(50, 19200, 2);
        p.port.net = true;
        p.run_to_request();
        Bytes a = poll_answer(0, {1, 2, 3, 4});
        c.damage(a);
        for (int t = 1; t <= 3; ++t) {
            SCOPED_TRACE("try " + std::to_string(t));
            p.port.incoming = a;
            p.run(1);
            const int64_t came = p.now;
            p.run_to_request();
            const int64_t gap = p.now - came;
            const int64_t want = t < 3 ? c.again_ms : c.next_ms;
            EXPECT_GE(gap, want);
            EXPECT_LE(gap, want + 5);
            EXPECT_EQ(Harness::address(p.port.sent.back()), t < 3 ? 1 : 2);
        }
        EXPECT_EQ(p.ui.count<ev::PollDecoded>(), 0);
        EXPECT_EQ(p.ui.slots_of<ev::PollGaveUp>(), (std::vector<int>{1}));
    }
}

// The quiet before the next request counts from when the answer's last byte came, as the port
// stamped it, not from the step that read it (a loaded machine reads late).
TEST(PacedEngine, TheQuietTimeCountsFromTheAnswersArrival) {
    constexpr int64_t kWall = 1'800'000'000'000;
    for (int64_t late_ms : {0, 4, 20}) {
        SCOPED_TRACE(late_ms);
        Paced p(50, 19200, 2);
        p.port.net = true;
        p.engine.set_wall_clock([&p] { return kWall + p.now; });
        p.run_to_request();
        p.run(25);
        p.port.incoming = poll_answer(0, {1, 2, 3, 4});
        p.port.arrival_wall_ms = kWall + p.now + 1 - late_ms;  // the step below reads at now + 1
        p.run(1);
        const int64_t read = p.now;
        ASSERT_EQ(p.ui.count<ev::PollDecoded>(), 1);
        p.run_to_request();
        EXPECT_EQ(p.now - read, 50 - late_ms);
    }
}

// Right after a connection a device server may hand over what the instruments said while no one
// listened (an answer to a request of a connection that broke off): it is dropped as late, and
// the first request waits for a quiet second, so that no such answer is taken for its own. A
// serial line asks at once.
TEST(PacedEngine, AfterAConnectionToADeviceServerTheFirstRequestWaitsAQuietSecond) {
    for (bool net : {false, true}) {
        SCOPED_TRACE(net ? "device server" : "serial line");
        Paced p(50, 19200, 2, net);
        const int64_t connected = p.now;
        if (net) {
            p.run(30);
            p.port.incoming = poll_answer(0, {7, 7, 7, 7});  // of instrument 2, from before
            p.run(1);
        }
        p.port.responder = answer_polls;
        p.run_to_request();
        EXPECT_GE(p.now - connected, net ? 1000 : 0);
        EXPECT_LE(p.now - connected, net ? 1001 : 1);
        EXPECT_EQ(Harness::address(p.port.sent.front()), 1);
        p.run(5);
        EXPECT_EQ(p.ui.count<ev::PollDecoded>(), 1);
        EXPECT_EQ(p.engine.late_bytes(), net ? poll_answer(0, {7, 7, 7, 7}).size() : 0u);
        EXPECT_EQ(p.m.slots[1].val[1], 1.0f);  // its own answer, not the one from before
    }
}
