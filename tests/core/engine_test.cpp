// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "comm/command_table.h"
#include "engine_harness.h"
#include "model/object_file.h"
#include "model/sensor_table.h"
#include "test_util.h"

using namespace kalvor;
using namespace enginetest;

namespace {
// Answers every poll with values 1..4 and status 0; nothing else.
Bytes answer_polls(const Bytes& req) {
    // An empty answer means the harness sends nothing back, so every command other than a poll
    // stays unanswered and runs through the engine's tries.
    if (Harness::command(req) == kCmdPoll) return poll_answer(0, {1, 2, 3, 4});
    return {};
}
}  // namespace

TEST(Engine, PollsShownPanelsInTurnAndFlagsTheCycle) {
    Harness h;
    make_object(h.m, 6);
    // Only slots 2 and 5 of the six are shown, so only those two are polled; the other four never
    // appear on the line.
    h.show({2, 5});
    h.port.responder = answer_polls;
    h.engine.connect();
    std::vector<int> order;
    bool cycle_seen_after_first_pass = false;
    for (int i = 0; i < 5; ++i) {
        Bytes r = h.next_request();
        ASSERT_EQ(Harness::command(r), kCmdPoll);
        order.push_back(Harness::address(r));
        // By the third request both shown panels have been asked once, so exactly one PollCycle
        // event must have been told by then.
        if (i == 2) cycle_seen_after_first_pass = h.ui.count<ev::PollCycle>() == 1;
    }
    // The shown panels are asked in turn and the turn wraps round: 2, 5, then 2 again.
    EXPECT_EQ(order, (std::vector<int>{2, 5, 2, 5, 2}));
    EXPECT_TRUE(cycle_seen_after_first_pass);
    // The first request goes out only after more than one quiet second.
    Harness h2;
    make_object(h2.m, 1);
    h2.show({1});
    h2.engine.connect();
    // Ten ticks after connect() are still too few; the next single tick sends exactly one frame.
    h2.ticks(10);
    EXPECT_TRUE(h2.port.sent.empty());
    h2.ticks(1);
    ASSERT_EQ(h2.port.sent.size(), 1u);
    // The whole first poll frame to instrument 1 is compared byte for byte, so any change in how a
    // poll is framed fails here.
    EXPECT_EQ(h2.port.sent[0], (Bytes{0xA1, 0x03, 0x00, 0x80, 0x11, 0x9A}));
    // The last event told to the UI is that request being sent, for slot 1 and the poll command.
    EXPECT_EQ(h2.ui.told.back(), (EngineEvent{ev::RequestSent{1, kCmdPoll, 0}}));
}

// With no panel shown nothing is polled; a command the operator asked for goes out all the same
// when the command table lets it go unwatched (every one but the poll).
TEST(Engine, WithoutShownPanelsOnlyUnwatchedCommandsAreSent) {
    Harness h;
    make_object(h.m, 3);
    h.engine.connect();
    // Fifty ticks with no panel shown send nothing.
    h.ticks(50);
    EXPECT_TRUE(h.port.sent.empty());
    // The auto-detect request for slot 2 goes out although nothing is shown, and equals the frame
    // build_request makes for it.
    h.engine.post(2, kCmdAutoDetect);
    Bytes r = h.next_request();
    EXPECT_EQ(r, (build_request(2, kCmdAutoDetect)));
    for (const uint8_t cmd : {kCmdSettingsRead, kCmdParamRead, kCmdClockRead, kCmdArchiveRead})
        EXPECT_TRUE(command_props(cmd).sent_unwatched) << int(cmd);
    EXPECT_FALSE(command_props(kCmdPoll).sent_unwatched);
    // A second harness checks that a cancelled unwatched read is followed by nothing at all.
    Harness read;
    make_object(read.m, 3);
    read.engine.connect();
    read.engine.post(3, kCmdSettingsRead);
    EXPECT_EQ(Harness::command(read.next_request()), kCmdSettingsRead);
    // cancel_commands drops the outstanding read, so its further tries never go out; with no panel
    // shown the settings read stays the only frame in fifty ticks.
    read.engine.cancel_commands();
    read.ticks(50);
    EXPECT_EQ(read.port.sent.size(), 1u);  // and then no poll
    // Not connected: nothing at all.
    Harness off;
    make_object(off.m, 1);
    off.show({1});
    // Without connect(), neither the shown panel nor the posted command puts a frame on the line.
    off.engine.post(1, kCmdAutoDetect);
    off.ticks(50);
    EXPECT_TRUE(off.port.sent.empty());
}

// Reads posted one after another while no panel is shown (auto-detection's): each goes out after
// a poll of the instrument the line asked last and counts its tries afresh, so that the sixth
// read in a row is sent like the first, not given up before it goes out.
TEST(Engine, ReadsInARowEachHaveTheirOwnTries) {
    Harness h;
    make_object(h.m, 3);
    h.port.responder = answer_polls;  // the reads are never answered
    h.engine.connect();
    // Two reads per slot across three slots give six posts, none of them ever answered.
    const std::pair<int, uint8_t> reads[] = {{1, kCmdSettingsRead}, {1, kCmdParamRead},
                                             {2, kCmdSettingsRead}, {2, kCmdParamRead},
                                             {3, kCmdSettingsRead}, {3, kCmdParamRead}};
    std::vector<std::pair<int, int>> wire;
    for (const auto& [slot, cmd] : reads) {
        const int gave_up = h.ui.count<ev::CommandGaveUp>();
        h.engine.post(slot, cmd);
        // Ticks one at a time until this read's give-up is told; the 400-tick cap keeps a read
        // that is never given up from hanging the test, and the assertion below then fails.
        for (int i = 0; i < 400 && h.ui.count<ev::CommandGaveUp>() == gave_up; ++i) {
            const std::size_t before = h.port.sent.size();
            h.engine.tick();
            // Each tick that grew the sent list records the newest frame's address and command,
            // polls included.
            if (h.port.sent.size() > before)
                wire.push_back(
                    {Harness::address(h.port.sent.back()), Harness::command(h.port.sent.back())});
        }
        // Exactly one give-up per post: a read given up twice or not at all stops the run here.
        ASSERT_EQ(h.ui.count<ev::CommandGaveUp>(), gave_up + 1) << slot << " " << int(cmd);
    }
    // The first read: five tries; each further one: a poll, then tries 2 to 5 (the poll was
    // the first), as a read posted after a poll always went.
    std::vector<std::pair<int, int>> want(5, {1, kCmdSettingsRead});
    // last is the slot of the previous read, because the poll in front of each further read goes
    // to the instrument the line asked last.
    int last = 1;
    for (std::size_t i = 1; i < std::size(reads); ++i) {
        want.push_back({last, kCmdPoll});
        // Worked through: the second read (slot 1, parameter read) expects a poll to 1 and four
        // parameter reads to 1; the third (slot 2) a poll to 1, then four settings reads to 2; 5 +
        // 5 × 5 = 30 entries in all.
        for (int k = 0; k < 4; ++k) want.push_back({reads[i].first, reads[i].second});
        last = reads[i].first;
    }
    EXPECT_EQ(wire, want);
    // No panel was shown at any point, so the polls between the reads are not panel polling.
    for (int s = 1; s <= 3; ++s) EXPECT_FALSE(h.engine.panel_shown(s));
}

TEST(Engine, SilentInstrumentIsTriedThreeTimesThenZeroed) {
    Harness h;
    make_object(h.m, 2);
    // Both instruments are shown; instrument 2 always answers, instrument 1 answers only its first
    // poll.
    h.show({1, 2});
    int answers_from_1 = 0;
    h.port.responder = [&](const Bytes& req) {
        if (Harness::address(req) == 2) return poll_answer(0, {5, 6, 7, 8});
        // Instrument 1 answers its first poll, then falls silent.
        return answers_from_1++ == 0 ? poll_answer(0, {9, 9, 9, 9}) : Bytes{};
    };
    h.engine.connect();
    std::vector<int> order;
    // The first pass asks 1, then 2, and both answer.
    for (int i = 0; i < 2; ++i) order.push_back(Harness::address(h.next_request()));
    // One more tick lets the engine take what has arrived; instrument 1's values from its single
    // answer are then in place and its panel shows text.
    h.ticks(1);
    ASSERT_EQ(h.m.slots[1].val[1], 9.0f);
    ASSERT_NE(h.engine.panel(1).text[1], "");
    // Instrument 1 is asked three times without an answer and given up; then polling moves on to
    // 2.
    for (int i = 0; i < 4; ++i) order.push_back(Harness::address(h.next_request()));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 1, 1, 1, 2}));
    // Giving up clears the silent instrument's values to zero and its panel text to empty, so no
    // stale reading stays shown.
    EXPECT_EQ(h.m.slots[1].val[1], 0.0f);
    EXPECT_EQ(h.engine.panel(1).text[1], "");
    // Only instrument 1 is reported; instrument 2's fourth value, 8 from {5, 6, 7, 8}, shows the
    // values land at indices 1 to 4.
    EXPECT_EQ(h.ui.slots_of<ev::PollGaveUp>(), std::vector<int>{1});
    EXPECT_EQ(h.m.slots[2].val[4], 8.0f);
}

TEST(Engine, ServiceFilterDropsWritesOutsideServiceMode) {
    for (bool service : {false, true}) {
        Harness h;
        make_object(h.m, 1);
        h.show({1});
        h.engine.set_service_mode(service);
        h.engine.connect();
        for (uint8_t cmd : {kCmdConfigWrite, kCmdParamWrite, kCmdClockSet}) {
            h.engine.post(1, cmd);
            // One tick after each post: in service mode the write is still pending; outside it the
            // engine has already dropped it, so pending() reads 0.
            h.engine.tick();
            EXPECT_EQ(h.engine.pending(), service ? cmd : 0) << int(cmd);
        }
        Bytes r = h.next_request();
        // In service mode the next frame carries the last write posted, the clock set; outside it
        // the next frame is an ordinary poll.
        EXPECT_EQ(Harness::command(r), service ? kCmdClockSet : kCmdPoll);
    }
}

TEST(Engine, UnansweredCommandIsRepeatedThenGivenUp) {
    Harness h;
    make_object(h.m, 1);
    h.show({1});
    h.port.responder = answer_polls;
    h.engine.connect();
    ASSERT_EQ(Harness::command(h.next_request()), kCmdPoll);
    h.ticks(1);  // the good poll answer is decoded: retry counter 1
    // After a decoded poll answer the count reads 1, so the poll counts as the first try of what
    // follows.
    ASSERT_EQ(h.engine.retries(), 1);
    h.engine.post(1, kCmdSettingsRead);
    std::vector<int> retries;
    for (int i = 0; i < 4; ++i) {
        Bytes r = h.next_request();
        ASSERT_EQ(Harness::command(r), kCmdSettingsRead);
        retries.push_back(h.engine.retries());
    }
    // Four sends take the count from 2 to 5, five tries in all.
    EXPECT_EQ(retries, (std::vector<int>{2, 3, 4, 5}));
    Bytes r = h.next_request();
    // After the fifth try the engine gives up, tells the UI, clears pending and goes back to
    // polling.
    EXPECT_EQ(Harness::command(r), kCmdPoll);
    EXPECT_TRUE(h.ui.was_told(ev::CommandGaveUp{1, kCmdSettingsRead}));
    EXPECT_EQ(h.engine.pending(), 0);
}

TEST(Engine, Acknowledgements) {
    struct Case {
        // sent is the command posted, answered_cmd the command the fake answer carries, result its
        // one data byte; outcome is the last event expected.
        uint8_t sent, answered_cmd, result;
        EngineEvent outcome;
    } cases[] = {
        {kCmdClockSet, kCmdClockSet, 0, ev::Acknowledged{4, kCmdClockSet, 0}},
        {kCmdClockSet, kCmdClockSet, 3, ev::Acknowledged{4, kCmdClockSet, 3}},
        {kCmdConfigWrite, 0x21, 0, ev::WrongAcknowledgement{0x21}},
        {kCmdParamWrite, kCmdParamWrite, 0, ev::Acknowledged{4, kCmdParamWrite, 0}},
        {kCmdArchiveErase, kCmdArchiveErase, 0, ev::Acknowledged{4, kCmdArchiveErase, 0}},
    };
    for (const auto& c : cases) {
        Harness h;
        make_object(h.m, 4);
        h.show({4});
        // Writes are dropped outside service mode, so it is switched on for every case.
        h.engine.set_service_mode(true);
        // A parameter write needs its block set before it is posted; it is built from type 1 and
        // slot 4's values.
        h.engine.set_param_write_block(encode_param_block(h.m.types[1], h.m.slots[4]));
        // The responder answers only the command under test; the configuration write answered with
        // 0x21 must give a WrongAcknowledgement carrying 0x21.
        h.port.responder = [&](const Bytes& req) {
            return Harness::command(req) == c.sent ? build_answer(c.answered_cmd, {c.result})
                                                   : Bytes{};
        };
        h.engine.connect();
        h.engine.post(4, c.sent);
        Bytes r = h.next_request();
        ASSERT_EQ(Harness::command(r), c.sent);
        h.ticks(1);
        // A nonzero result byte (3) is passed through unchanged in Acknowledged.
        EXPECT_EQ(h.ui.told.back(), c.outcome) << int(c.sent) << "/" << int(c.result);
        // Only a matching answer is checked to end the command: nothing awaited, nothing pending,
        // and the next frame a poll.
        if (c.answered_cmd == c.sent) {
            EXPECT_EQ(h.engine.awaited(), 0);
            EXPECT_EQ(h.engine.pending(), 0);
            EXPECT_EQ(Harness::command(h.next_request()), kCmdPoll);  // back to polling
        }
    }
}

// Every acknowledged command ends: answered, or given up, and polling goes on either way.
TEST(Engine, UnansweredWritesAreGivenUpAndPollingResumes) {
    for (uint8_t cmd : {kCmdConfigWrite, kCmdArchiveErase, kCmdParamWrite, kCmdClockSet}) {
        Harness h;
        make_object(h.m, 2);
        h.show({1, 2});
        h.engine.set_service_mode(true);
        h.engine.set_param_write_block(encode_param_block(h.m.types[1], h.m.slots[2]));
        // Polls are answered; the write never is.
        h.port.responder = [](const Bytes& req) {
            return Harness::command(req) == kCmdPoll ? answer_polls(req) : Bytes{};
        };
        h.engine.connect();
        h.engine.post(2, cmd);
        int polls_after = 0;
        // At most 30 frames, stopping once four polls have followed the give-up.
        for (int i = 0; i < 30 && polls_after < 4; ++i) {
            Bytes r = h.next_request();
            // An empty request means next_request saw no frame, so the engine stopped sending.
            ASSERT_FALSE(r.empty()) << int(cmd) << ": the engine fell silent";
            // Polls count only once the give-up has been told, so polls before it do not count.
            if (h.ui.was_told(ev::CommandGaveUp{2, cmd}) && Harness::command(r) == kCmdPoll)
                ++polls_after;
        }
        EXPECT_TRUE(h.ui.was_told(ev::CommandGaveUp{2, cmd})) << int(cmd);
        EXPECT_EQ(polls_after, 4) << int(cmd);
        // One give-up per write, not one per try.
        EXPECT_EQ(h.ui.count<ev::CommandGaveUp>(), 1) << int(cmd);
        // At the end the engine waits on nothing or on a poll answer, never on the write.
        EXPECT_TRUE(h.engine.idle() || h.engine.awaited() == kCmdPoll) << int(cmd);
    }
}

// Every posted command the instrument never answers, in and out of service mode: how often it
// is sent before polling resumes, and whether the operator is told it was given up. Writes to
// the instrument are never sent outside service mode; auto-detection asks again for ever.
TEST(Engine, EachUnansweredCommandEndsAsItsKindSays) {
    // -1 marks a command after which no poll is expected within the frames read.
    constexpr int kForEver = -1;
    struct Case {
        uint8_t cmd;
        bool writes;  // changes the instrument
        int sends;    // requests of it before the next poll
        bool gave_up;
    } cases[] = {
        {kCmdSettingsRead, false, 5, true},       {kCmdParamRead, false, 5, true},
        {kCmdParamWrite, true, 5, true},          {kCmdClockSet, true, 5, true},
        {kCmdConfigWrite, true, 1, true},         {kCmdArchiveErase, true, 1, true},
        {kCmdClockRead, false, 1, false},         {kCmdCodeD, false, 1, false},
        {kCmdAutoDetect, false, kForEver, false},
    };
    // In the table, reads and the parameter and clock writes are sent five times and given up; the
    // configuration write and archive erase go once and are given up; the clock read and code D go
    // once with no give-up event.
    for (const Case& c : cases) {
        for (bool service : {true, false}) {
            Harness h;
            make_object(h.m, 2);
            h.show({1, 2});
            h.engine.set_service_mode(service);
            h.engine.set_param_write_block(encode_param_block(h.m.types[1], h.m.slots[2]));
            h.port.responder = [](const Bytes& req) {
                return Harness::command(req) == kCmdPoll ? answer_polls(req) : Bytes{};
            };
            h.engine.connect();
            h.engine.post(2, c.cmd);
            int sends = 0;
            bool polled = false;
            // At most twelve frames, ending at the first poll; auto-detection must fill all twelve
            // without one.
            for (int i = 0; i < 12 && !polled; ++i) {
                const Bytes r = h.next_request();
                ASSERT_FALSE(r.empty()) << int(c.cmd) << ": the engine fell silent";
                polled = Harness::command(r) == kCmdPoll;
                if (!polled) {
                    EXPECT_EQ(r[0], 0xA2) << int(c.cmd);  // always to its own instrument
                    EXPECT_EQ(Harness::command(r), c.cmd);
                    ++sends;
                }
            }
            // A command reaches the line in service mode, or outside it when it does not write; a
            // write outside service mode must show zero sends and no give-up.
            const bool sent = service || !c.writes;
            const std::string what = std::to_string(c.cmd) + (service ? " service" : "");
            // For auto-detection only the missing poll is checked; its sends are not compared with
            // a number.
            if (c.sends == kForEver) {
                EXPECT_FALSE(polled) << what;
            } else {
                EXPECT_TRUE(polled) << what;
                EXPECT_EQ(sends, sent ? c.sends : 0) << what;
                EXPECT_EQ(h.engine.pending(), 0) << what;
            }
            // A give-up is told only for a command that was sent and whose kind gives up.
            EXPECT_EQ(h.ui.count<ev::CommandGaveUp>(), sent && c.gave_up ? 1 : 0) << what;
        }
    }
}

TEST(Engine, FollowUpsAfterAGoodPoll) {
    // Archive manager shown: the clock of its selected instrument is read next.
    {
        Harness h;
        make_object(h.m, 3);
        h.show({1, 2, 3});
        // The archive manager watches instrument 3, so its clock is read right after the first
        // good poll.
        h.engine.set_archive_watch(true, 3);
        h.port.responder = [](const Bytes& req) {
            if (Harness::command(req) == kCmdPoll) return poll_answer(0, {1, 2, 3, 4});
            if (Harness::command(req) == kCmdClockRead) {
                // Bytes d{24} is a one-byte vector holding 24, not 24 bytes; put_u24 then adds the
                // 24-bit value after it.
                Bytes d{24};
                put_u24(d, 86400);
                return build_answer(kCmdClockRead, d);
            }
            return Bytes{};
        };
        h.engine.connect();
        EXPECT_EQ(Harness::command(h.next_request()), kCmdPoll);
        Bytes r = h.next_request();
        EXPECT_EQ(r, build_request(3, kCmdClockRead));
        h.ticks(1);
        ASSERT_EQ(h.ui.clock_texts.size(), 1u);
        // The decoded clock text reaches both the list of clock texts and the ClockReceived event
        // for slot 3.
        EXPECT_EQ(h.ui.clock_texts[0], "01.03.24  00:00");
        EXPECT_EQ(h.ui.told.back(), (EngineEvent{ev::ClockReceived{3, "01.03.24  00:00"}}));
    }
    // Both calibration windows: poll, code D for window 1's channel, code D for window 2's.
    {
        Harness h;
        make_object(h.m, 2);
        h.show({1, 2});
        // Window 1 watches channel 0 and window 2 channel 2; instrument 2 is the calibration
        // instrument.
        h.engine.set_calibration_watch(1, true, 0);
        h.engine.set_calibration_watch(2, true, 2);
        h.engine.set_calibration_instrument(2);
        h.port.responder = [](const Bytes& req) {
            if (Harness::command(req) == kCmdPoll) return poll_answer(0, {7.5f, 2, 3, 4});
            if (Harness::command(req) == kCmdCodeD) {
                Bytes d;
                // The answer is -100 minus the request's channel byte, so channel 0 yields -100
                // and channel 2 yields -102, telling the two reads apart.
                put_i16(d, static_cast<int16_t>(-100 - req[4]));
                return build_answer(kCmdCodeD, d);
            }
            return Bytes{};
        };
        h.engine.connect();
        std::vector<std::pair<int, int>> seq;
        for (int i = 0; i < 7; ++i) {
            Bytes r = h.next_request();
            // For code D the channel byte is recorded, for a poll the address.
            seq.push_back({Harness::command(r),
                           Harness::command(r) == kCmdCodeD ? r[4] : Harness::address(r)});
        }
        // After every good poll, whichever instrument it asked, window 1's code-D read and then
        // window 2's follow before the next poll.
        std::vector<std::pair<int, int>> want = {{kCmdPoll, 1}, {kCmdCodeD, 0}, {kCmdCodeD, 2},
                                                 {kCmdPoll, 2}, {kCmdCodeD, 0}, {kCmdCodeD, 2},
                                                 {kCmdPoll, 1}};
        EXPECT_EQ(seq, want);
        // Each code is shown as window number, colon, value.
        EXPECT_EQ(h.ui.codes[0], "1:-100");
        EXPECT_EQ(h.ui.codes[1], "2:-102");
        ASSERT_FALSE(h.ui.lives.empty());
        EXPECT_EQ(h.ui.lives[0], "1:      7.50");  // window 1 shows panel field 1 of instrument 2
        // The seventh request, a poll to 1, is the last event told.
        EXPECT_EQ(h.ui.told.back(), (EngineEvent{ev::RequestSent{1, kCmdPoll, 0}}));
    }
    // Only window 2 shown: no code-D read starts.
    {
        Harness h;
        make_object(h.m, 1);
        h.show({1});
        // Window 2 alone, with channel -1, starts no code-D read; only polls follow.
        h.engine.set_calibration_watch(2, true, -1);
        h.port.responder = answer_polls;
        h.engine.connect();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Harness::command(h.next_request()), kCmdPoll);
    }
}

TEST(Engine, BadFramesAndPartialAnswers) {
    Harness h;
    make_object(h.m, 1);
    h.show({1});
    int polls = 0;
    // Counts polls and spoils each of the first three answers in another way.
    h.port.responder = [&](const Bytes& req) {
        if (Harness::command(req) != kCmdPoll) return Bytes{};
        ++polls;
        Bytes a = poll_answer(0, {1, 2, 3, 4});
        if (polls == 1) a[6] ^= 0x10;                                      // damaged value byte
        if (polls == 2) a.resize(10);                                      // cut short
        if (polls == 3) a = build_answer(kCmdSettingsRead, Bytes(17, 0));  // wrong command
        return a;
    };
    h.engine.connect();
    // The frame returned is not needed; the call only moves the engine on to its next request.
    h.next_request();
    h.ticks(1);
    // The damaged frame is reported and its values are not taken, so the first value stays 0.
    EXPECT_EQ(h.ui.told.back(), EngineEvent{ev::Damaged{}});
    EXPECT_EQ(h.m.slots[1].val[1], 0.0f);
    h.next_request();
    h.ticks(5);  // the partial answer is thrown away after 0.3 s of silence
    // The cut-short bytes are gone from the receive buffer, so they cannot join the next answer.
    EXPECT_EQ(h.engine.received_bytes(), 0);
    h.next_request();
    h.ticks(1);
    // An answer carrying another command is reported and not decoded.
    EXPECT_EQ(h.ui.told.back(), EngineEvent{ev::WrongCommand{}});
    EXPECT_EQ(h.m.slots[1].val[1], 0.0f);
    // Noise in front of the next good answer is skipped.
    h.port.responder = [](const Bytes& req) {
        Bytes a = {0x00, 0x13};
        Bytes p = poll_answer(0, {1, 2, 3, 4});
        a.insert(a.end(), p.begin(), p.end());
        return Harness::command(req) == kCmdPoll ? a : Bytes{};
    };
    h.next_request();
    h.ticks(1);
    // The good answer after the noise is decoded in full: the fourth value is 4.
    EXPECT_EQ(h.m.slots[1].val[4], 4.0f);
}

TEST(Engine, PartialAnswerAfterSilenceIsDiscardedWithItsRest) {
    Harness h;
    make_object(h.m, 1);
    h.show({1});
    // No responder here; the answer is fed by hand through port.incoming.
    h.engine.connect();
    h.next_request();
    Bytes a = poll_answer(0, {1, 2, 3, 4});
    // Only the first ten bytes arrive; then the line stays silent.
    h.port.incoming.assign(a.begin(), a.begin() + 10);
    h.ticks(5);  // 0.4 s of silence
    // assign replaces the incoming bytes with the rest of the answer.
    h.port.incoming.assign(a.begin() + 10, a.end());
    h.ticks(3);
    // Nothing is taken: the first part was dropped after the silence, and the rest alone is no
    // answer.
    EXPECT_EQ(h.m.slots[1].val[1], 0.0f);
}

TEST(Engine, SettingsAndParametersRoundTrip) {
    testutil::TempDir dir;
    Harness h;
    make_object(h.m, 1);
    h.show({1});
    h.engine.set_service_mode(true);
    h.engine.set_cf_bin_path(dir.file("cf.bin"));
    Tslot stored;  // what the far end holds
    const Ttip& t = h.m.types[1];
    // stored starts as the slot and then differs in one sensor name, one por2 value and two
    // parameters.
    stored = h.m.slots[1];
    stored.sname[1] = "PH ВХОД";
    stored.por2[2] = 33.5f;
    stored.parval[2] = "7.25";
    stored.parval[17] = "-12";
    // The responder plays the far end: reads are encoded from stored, and a configuration write is
    // decoded into stored.
    h.port.responder = [&](const Bytes& req) -> Bytes {
        switch (Harness::command(req)) {
            case kCmdSettingsRead:
                return build_answer(kCmdSettingsRead, encode_settings_block(t, stored, 1));
            case kCmdParamRead:
                return build_answer(kCmdParamRead, encode_param_block(t, stored));
            case kCmdConfigWrite: {
                // The written block lies between the request's first six bytes and its last three.
                Bytes block(req.begin() + 6, req.end() - 3);
                decode_settings_block(t, block.data(), block.size(), stored);
                return build_answer(kCmdConfigWrite, {0});
            }
            case kCmdPoll:
                return poll_answer(0, {1, 2, 3, 4});
        }
        return {};
    };
    h.engine.connect();
    h.engine.post(1, kCmdSettingsRead);
    Bytes r = h.next_request();
    ASSERT_EQ(Harness::command(r), kCmdSettingsRead);
    // The request carries 247 at offset 4: 15, plus 45 for each of 4 sensors, plus 52, the same
    // size as the raw copy and the block written below.
    EXPECT_EQ(get_u16(r.data() + 4), 15 + 45 * 4 + 52);
    h.ticks(1);
    EXPECT_EQ(h.ui.told.back(), EngineEvent{ev::SettingsReceived{1}});
    EXPECT_TRUE(h.engine.settings_received());
    // The name returns through the display codes, so some letters differ from the text stored, and
    // it fills all 14 places.
    EXPECT_EQ(h.m.slots[1].sname[1].str(), "PH BXOД       ");  // display codes come back padded
    EXPECT_EQ(h.m.slots[1].por2[2], 33.5f);
    // Parameter 2 comes back reformatted to ten places with four decimals; parameter 17 keeps the
    // text given.
    EXPECT_EQ(h.m.slots[1].parval[2].str(), "    7.2500");
    EXPECT_EQ(h.m.slots[1].parval[17].str(), "-12");
    // The raw settings block is saved to cf.bin, 247 bytes.
    EXPECT_EQ(testutil::slurp(dir.file("cf.bin")).size(), 247u);

    // Only the local slot changes; the configuration write must carry the value to the far end.
    h.m.slots[1].a0[1] = 6.9f;
    h.engine.post(1, kCmdConfigWrite);
    r = h.next_request();
    ASSERT_EQ(Harness::command(r), kCmdConfigWrite);
    // 247 bytes of block plus nine around it.
    EXPECT_EQ(r.size(), 247u + 9);
    h.ticks(1);
    EXPECT_EQ(h.ui.told.back(), (EngineEvent{ev::Acknowledged{1, kCmdConfigWrite, 0}}));
    EXPECT_EQ(stored.a0[1], 6.9f);
}

// Sensor texts sent as display code 0 are kept as the codes received: all of them joined,
// nothing trimmed. Code 0 ends only what is shown (the sensor table); the object file keeps the
// texts as they are.
TEST(Engine, SettingsTextsOfCodeZeroAreKeptAsReceived) {
    testutil::TempDir dir;
    Harness h;
    make_object(h.m, 1);
    h.show({1});
    h.engine.set_cf_bin_path(dir.file("cf.bin"));
    const Ttip& t = h.m.types[1];
    // The block starts from the slot's own settings; the cases overwrite only the name and symbol
    // codes of sensors 1 to 3.
    Bytes block = encode_settings_block(t, h.m.slots[1], 1);
    struct Case {
        int sensor;
        Bytes name;  // 14 codes
        Bytes sym;   // 5 codes
        // kept_* are what the slot and the object file hold; shown_* what the sensor table shows.
        std::string kept_name, kept_sym, shown_name, shown_sym;
    } cases[] = {
        {1, Bytes(14, 0), Bytes(5, 0), std::string(14, '\0'), std::string(5, '\0'), "", ""},
        {2,
         {12, 0, 12, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         {1, 12, 0, 0, 12},
         std::string("A\0A           ", 14),
         std::string(" A\0\0A", 5),
         "A",
         " A"},
        {3,
         {0, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12},
         {12, 12, 12, 12, 0},
         std::string("\0AAAAAAAAAAAAA", 14),
         std::string("AAAA\0", 5),
         "",
         "AAAA"},
    };
    // Worked through: sensor 2's name, codes 12, 0, 12 and ones, is kept as A, NUL, A and eleven
    // spaces but shown as "A"; sensor 3's name starts with code 0, so it shows empty though
    // thirteen A's follow.
    for (const Case& c : cases) {
        // Sensor n's 19 codes start at 15 + 45 × (n − 1), that is 15, 60 and 105, the name's 14
        // codes first and the symbol's 5 after them.
        const std::size_t o = 15 + 45 * static_cast<std::size_t>(c.sensor - 1);
        std::copy(c.name.begin(), c.name.end(), block.begin() + static_cast<std::ptrdiff_t>(o));
        std::copy(c.sym.begin(), c.sym.end(), block.begin() + static_cast<std::ptrdiff_t>(o + 14));
    }
    h.port.responder = [&](const Bytes& req) -> Bytes {
        if (Harness::command(req) == kCmdSettingsRead) return build_answer(kCmdSettingsRead, block);
        return {};
    };
    h.engine.connect();
    h.engine.post(1, kCmdSettingsRead);
    ASSERT_EQ(Harness::command(h.next_request()), kCmdSettingsRead);
    h.ticks(1);
    ASSERT_TRUE(h.engine.settings_received());

    // The object file is written and read back into a fresh model that shares only the types.
    const std::string obj = dir.file("codes.dt");
    ASSERT_TRUE(wrf_cfg(obj, h.m).ok());
    DeviceModel back;
    back.types = h.m.types;
    back.ntypes = h.m.ntypes;
    ASSERT_TRUE(rdf_cfg(obj, back).ok());
    // Index 1 of the shown table holds the names and index 2 the symbols, per sensor.
    const TextGrid shown = fill_sensor_table(h.m.slots[1]);
    for (const Case& c : cases) {
        const Tslot& sl = h.m.slots[1];
        EXPECT_EQ(sl.sname[c.sensor].str(), c.kept_name) << c.sensor;
        EXPECT_EQ(sl.ssym[c.sensor].str(), c.kept_sym) << c.sensor;
        EXPECT_EQ(shown.at(1, c.sensor), c.shown_name) << c.sensor;
        EXPECT_EQ(shown.at(2, c.sensor), c.shown_sym) << c.sensor;
        EXPECT_EQ(back.slots[1].sname[c.sensor].str(), c.kept_name) << c.sensor;
        EXPECT_EQ(back.slots[1].ssym[c.sensor].str(), c.kept_sym) << c.sensor;
    }
    // A configuration write converts the kept NULs by the character table: code 1 (space).
    Bytes want = block;
    // Expected block: among each case sensor's 19 codes every 0 becomes 1, and nothing else
    // changes.
    for (const Case& c : cases) {
        const std::size_t o = 15 + 45 * static_cast<std::size_t>(c.sensor - 1);
        for (std::size_t i = o; i < o + 19; ++i)
            if (want[i] == 0) want[i] = 1;
    }
    EXPECT_EQ(encode_settings_block(t, h.m.slots[1], 1), want);
}

TEST(Engine, SettingsAnswerIsNotTakenWhenItsRawCopyCannotBeWritten) {
    testutil::TempDir dir;
    Harness h;
    make_object(h.m, 1);
    h.show({1});
    // The raw copy's folder does not exist, so saving cf.bin fails.
    h.engine.set_cf_bin_path(dir.file("no/such/folder/cf.bin"));
    Tslot other = h.m.slots[1];
    // The answer carries a value unlike the slot's, to show whether it was taken.
    other.por1[1] = 42.0f;
    h.port.responder = [&](const Bytes& req) -> Bytes {
        if (Harness::command(req) == kCmdSettingsRead)
            return build_answer(kCmdSettingsRead, encode_settings_block(h.m.types[1], other, 1));
        return {};
    };
    h.engine.connect();
    h.engine.post(1, kCmdSettingsRead);
    h.next_request();
    h.ticks(1);
    // The failed save gives one message, and the slot keeps its value.
    EXPECT_EQ(h.ui.messages.size(), 1u);
    EXPECT_NE(h.m.slots[1].por1[1], 42.0f);
    EXPECT_EQ(h.engine.pending(), kCmdSettingsRead);  // asked again by the retries
}

TEST(Engine, AutoDetectionFromRow3To5) {
    Harness h;
    make_object(h.m, 5);
    // No panel is shown, so only the posted detection reaches the line.
    h.show({});
    h.port.responder = [](const Bytes& req) -> Bytes {
        if (Harness::command(req) != kCmdAutoDetect) return {};
        int a = Harness::address(req);
        // Sixteen zero bytes into which txt2dev puts the name as display codes; the type text and
        // its terminating zero follow.
        Bytes d(2, 0);
        d.resize(16);
        txt2dev("ПРИБОР " + std::to_string(a), 14, d.data(), d.size(), 2);
        d.push_back(0);
        for (char c : std::string("PM-330")) d.push_back(static_cast<uint8_t>(c));
        d.push_back(0);
        d.push_back('Z');  // bytes after the terminating zero are not part of the type
        return build_answer(kCmdAutoDetect, d);
    };
    h.engine.connect();
    // Posted for row 3, detection goes on through 4 and 5, the last slot, and stops there.
    h.engine.post(3, kCmdAutoDetect);
    std::vector<int> asked;
    for (int i = 0; i < 3; ++i) {
        Bytes r = h.next_request();
        asked.push_back(Harness::address(r));
        h.ticks(1);
    }
    EXPECT_EQ(asked, (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(h.engine.pending(), 0);
    // The name found is kept in display codes padded to 14; the type ends at its zero, so the
    // trailing Z is left out.
    EXPECT_EQ(h.m.comp[4].name(), "ПPИБOP 4      ");
    EXPECT_EQ(h.m.comp[4].type(), "PM-330");
    // Row 4 gets poll "1" and the data folder data/pH4/, named after its row.
    EXPECT_EQ(h.m.comp[4].poll(), "1");
    EXPECT_EQ(h.m.comp[4].data_dir(), "data/pH4/");
    // The last event names row 5 with its name and type.
    EXPECT_EQ(h.ui.told.back(), (EngineEvent{ev::DetectFound{5, "ПPИБOP 5      ", "PM-330"}}));
}
