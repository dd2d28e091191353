// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated instruments, driven by request frames built as the station builds them and
// checked with the station's own frame check.
#include "sim/sim_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "comm/frame.h"
#include "comm/instrument_cmds.h"
#include "sim/demo_files.h"
#include "test_util.h"

using namespace kalvor;
using Bytes = std::vector<uint8_t>;

namespace {

// Minutes count from the start of the year: 60 days (31 of January, 29 of February 2024) × 1440 +
// 10 × 60 + 5 = 87005.
constexpr InstStamp kStart{24, 87005};  // 01.03.24 10:05

// The demo object (1 PM-330 with 4 sensors, 2 PM-310 and 3 PM-320 with 2, 4 generic with 3)
// plus instrument 5 of a small type: 2 sensors and parameters BYTE, REAL, INTEGER, so P = 7 and
// D = 15 + 90 + 7 = 112.
DeviceModel model() {
    DeviceModel m;
    make_demo_types(m);
    make_demo_object(m);
    Ttip t;
    t.name = "T2";
    t.nsens = 2;
    t.nvis = 2;
    t.npar = 4;
    // Each row is a parameter's type and its value; with BYTE taking 1 byte, REAL 4 and INTEGER 2,
    // P comes to 7, and the lower-case fourth entry adds nothing, as SettingsBlockFollowsTheSlot
    // checks.
    const char* par[4][2] = {{"BYTE", "254"}, {"REAL", "1.25"}, {"INTEGER", "-2"}, {"byte", "9"}};
    for (int k = 1; k <= 4; ++k) {
        t.par[1][k] = "p" + std::to_string(k);
        t.par[2][k] = par[k - 1][0];
        t.par[3][k] = par[k - 1][1];
    }
    // Only sensor 1 is given a precision, a threshold and further rows; sensor 2 gets just a name
    // and a designation.
    t.sens[1][1] = "Кислотность";
    t.sens[2][1] = "pH";
    t.sens[3][1] = "2";
    t.sens[4][1] = "-1.5";
    t.sens[10][1] = "4";
    t.sens[11][1] = "6";
    t.sens[12][1] = "8";
    t.sens[1][2] = "Температура";
    t.sens[2][2] = "T°C";
    // The new type goes into slot 5 and the counts of types and instruments are raised to match,
    // so the line builds five instruments.
    m.types[5] = t;
    m.ntypes = 5;
    m.obj.kvo = 5;
    // The composition row gives the address, the name and the type by name; a type name with no
    // match leaves the instrument out, as BuildsInstrumentsFromTheObject shows.
    m.comp[5].cells[0] = "5";
    m.comp[5].cells[1] = "Пятый";
    m.comp[5].cells[2] = "T2";
    nach_zap(m, 5);
    return m;
}

// A fixed start stamp at start_ms 0 makes clock readings and archive stamps depend only on the
// times passed in; archive records lie ten minutes apart.
SimOptions options(int records = 12) {
    SimOptions o;
    o.start_stamp = kStart;
    o.start_ms = 0;
    o.archive_records = records;
    o.archive_period_min = 10;
    return o;
}

struct Sim {
    // Wraps one SimLine built from model(); the default options give each instrument 12 archive
    // records.
    explicit Sim(SimOptions o = options()) : line(model(), o) {}
    // Sends a request at `t` and takes everything due by then.
    Bytes ask(const Bytes& req, int64_t t = 1000) {
        // Output is taken at the request's own time, so only what is due by t comes back; with
        // pacing, slowness or pauses the rest stays pending for a later take_output.
        line.feed(req.data(), req.size(), t);
        return line.take_output(t);
    }
    SimLine line;
};

// Little-endian: 300 gives {0x2C, 0x01}, whose low byte is checked at index 4 of an archive
// request.
Bytes le16(int v) {
    return {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)};
}

// Appends the block and then a sum over the block alone, not over the head; writes send a count,
// the block and that sum.
Bytes with_sum(Bytes head, const Bytes& block) {
    head.insert(head.end(), block.begin(), block.end());
    append_block_sum(head, block.data(), block.size());
    return head;
}

FrameCheck check(const Bytes& b) {
    return frchk(b.data(), b.size());
}

// A frame that fails the check yields an empty vector once the failure is recorded, so the
// caller's comparison fails instead of reading a bad frame.
Bytes data_of(const Bytes& answer) {
    FrameCheck f = check(answer);
    EXPECT_EQ(f.status, FrameStatus::Good);
    return f.status == FrameStatus::Good ? Bytes(f.data, f.data + f.length) : Bytes{};
}

// The explicit 3 sets the length field to 3 rather than the 4 a two-byte payload gets otherwise;
// an archive read with 4 goes unanswered, as StaysSilentWhereAnInstrumentWouldNot shows.
Bytes archive_request(int addr, int number) {
    return build_request(addr, 0x40, le16(number), 3);
}
// The data byte is the answer length asked for: a status byte plus four bytes per sensor, e.g. 4
// sensors give 17 (0x11); a length that does not match the instrument gets no answer.
Bytes poll(int addr, int nsens) {
    return build_request(addr, 0x80, {static_cast<uint8_t>(4 * nsens + 1)});
}
Bytes erase(int addr, const Bytes& confirm) {
    return build_request(addr, 0x50, confirm);
}
// The confirmation bytes the simulator requires before it erases an archive.
const Bytes kConfirm(kSimEraseConfirm.begin(), kSimEraseConfirm.end());

}  // namespace

TEST(SimLine, BuildsInstrumentsFromTheObject) {
    Sim s;
    EXPECT_EQ(s.line.addresses(), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(s.line.warnings().empty());
    // D is 15 bytes of address and name, 45 per sensor, and P parameter bytes: for instrument 5,
    // 15 + 90 + 7 = 112; the settings block is exactly D long.
    struct Case {
        int addr, nsens, P, D;
    } cases[] = {{1, 4, 52, 15 + 180 + 52},
                 {2, 2, 52, 15 + 90 + 52},
                 {4, 3, 12, 15 + 135 + 12},
                 {5, 2, 7, 112}};
    for (const auto& c : cases) {
        const SimInstrument& in = s.line.at(c.addr);
        EXPECT_EQ(in.nsens, c.nsens) << c.addr;
        EXPECT_EQ(in.P, c.P) << c.addr;
        EXPECT_EQ(in.D, c.D) << c.addr;
        EXPECT_EQ(in.settings.size(), static_cast<std::size_t>(c.D)) << c.addr;
    }

    DeviceModel m = model();
    // A type name with no matching type leaves address 3 out of the line and yields exactly one
    // warning, which quotes the name.
    m.comp[3].cells[2] = "нет такого";
    SimLine line(m, options());
    EXPECT_FALSE(line.has(3));
    ASSERT_EQ(line.warnings().size(), 1u);
    EXPECT_NE(line.warnings()[0].find("нет такого"), std::string::npos);
}

// Each read must come back as one good frame starting at byte 0, with seven bytes of framing
// around its n data bytes, e.g. 17 + 7 = 24 for a four-sensor poll; auto-detection gives 17 bytes,
// the two-byte type name "T2" and a closing zero.
TEST(SimLine, AnswersEveryReadWithOneFrame) {
    Sim s;
    // The request bytes are pinned so the station's encoding of a poll cannot drift unnoticed;
    // 0x11 is the answer length 17.
    EXPECT_EQ(poll(1, 4), (Bytes{0xA1, 0x03, 0x00, 0x80, 0x11, 0x9A}));
    struct Case {
        const char* what;
        Bytes req;
        uint8_t cmd;
        std::size_t n;
    } cases[] = {
        {"poll, 4 sensors", poll(1, 4), 0x80, 17},
        {"poll, 2 sensors", poll(2, 2), 0x80, 9},
        {"poll, 3 sensors", poll(4, 3), 0x80, 13},
        {"settings read", build_request(5, 0x10, le16(112)), 0x10, 112},
        {"settings read, PM-330", build_request(1, 0x10, le16(247)), 0x10, 247},
        {"parameter read", build_request(5, 0x60, le16(7)), 0x60, 7},
        {"clock read", build_request(2, 0x90), 0x90, 4},
        {"archive count", archive_request(3, 0), 0x40, 2},
        {"code D", build_request(1, 0xB0, {3}), 0xB0, 2},
        {"auto-detection", build_request(5, 0x30), 0x30, 17 + 2 + 1},
    };
    for (const auto& c : cases) {
        Bytes a = s.ask(c.req);
        FrameCheck f = check(a);
        ASSERT_EQ(f.status, FrameStatus::Good) << c.what;
        EXPECT_EQ(f.start, 0u) << c.what;
        EXPECT_EQ(f.command, c.cmd) << c.what;
        EXPECT_EQ(f.length, c.n) << c.what;
        EXPECT_EQ(a.size(), c.n + 7) << c.what;
    }
}

TEST(SimLine, PollCarriesTheRecordedMovingValues) {
    Sim s, twin;
    // The status set on the instrument comes back as the first data byte of the poll answer and is
    // kept with the recorded reading.
    s.line.at(1).status = 0x01;
    Bytes first = s.ask(poll(1, 4), 1000);
    Bytes d = data_of(first);
    const SimReading* r = s.line.at(1).last_poll();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(d[0], 0x01);
    EXPECT_EQ(r->status, 0x01);
    EXPECT_EQ(r->t_ms, 1000);
    EXPECT_FALSE(r->damaged);
    ASSERT_EQ(r->values.size(), 4u);
    // Values are compared as bit patterns, so the wire must carry exactly the recorded floats,
    // with no rounding.
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_EQ(testutil::bits(get_f32(d.data() + 1 + 4 * k)), testutil::bits(r->values[k]));
    // pH and temperature near the middle of the display thresholds of the PM-330.
    EXPECT_NEAR(r->values[0], 7.0f, 1.0f);
    EXPECT_NEAR(r->values[1], 20.0f, 5.0f);

    // A minute later the wave has moved; every answer is kept in order.
    Bytes later = s.ask(poll(1, 4), 61000);
    // polls keeps every answer in order, so two polls a minute apart give two entries with
    // differing values.
    ASSERT_EQ(s.line.at(1).polls.size(), 2u);
    EXPECT_NE(s.line.at(1).polls[0].values, s.line.at(1).polls[1].values);
    // The same seed and the same requests give the same bytes; another seed other values.
    twin.line.at(1).status = 0x01;
    // twin has the same default seed, status and request times, so its answers must match byte for
    // byte.
    EXPECT_EQ(twin.ask(poll(1, 4), 1000), first);
    EXPECT_EQ(twin.ask(poll(1, 4), 61000), later);
    // Only the seed differs, and that alone must change the answer.
    SimOptions o = options();
    o.seed = 2;
    Sim other(o);
    other.line.at(1).status = 0x01;
    EXPECT_NE(other.ask(poll(1, 4), 1000), first);
}

TEST(SimLine, SettingsBlockFollowsTheSlot) {
    Sim s;
    // Layout traced from the expected bytes: address (1) and 14 name codes, then per sensor 14
    // name codes, 5 designation codes, decimals (1), six floats (24) and one more byte, 45 in all;
    // 15 + 45 = 60 ends sensor 1.
    Bytes d = data_of(s.ask(build_request(5, 0x10, le16(112))));
    ASSERT_EQ(d.size(), 112u);
    testutil::Raw want;
    want.u8(5);
    // "Пятый": П, я as Я, т as Latin T, ы, й; padded with spaces (code 1).
    for (uint8_t c : {46, 58, 31, 54, 44, 1, 1, 1, 1, 1, 1, 1, 1, 1}) want.u8(c);
    // Sensor 1 "Кислотность", "pH", 2 decimals, thresholds -1.5 0 0, coefficients 0, filter 4.
    for (uint8_t c : {22, 43, 14, 45, 26, 31, 19, 26, 14, 31, 55, 1, 1, 1}) want.u8(c);
    // Five designation codes, the unused positions padded.
    for (uint8_t c : {76, 19, 1, 1, 1}) want.u8(c);
    // Decimals 2, the threshold -1.5, five zero floats, then the final byte 4.
    want.u8(2).f32(-1.5f).f32(0).f32(0).f32(0).f32(0).f32(0).u8(4);
    ASSERT_EQ(want.b.size(), 60u);
    EXPECT_EQ(Bytes(d.begin(), d.begin() + 60), want.b);
    // Sensor 2's designation "T°C".
    EXPECT_EQ(Bytes(d.begin() + 60 + 14, d.begin() + 60 + 19), (Bytes{31, 72, 14, 1, 1}));
    // Parameters BYTE 254, REAL 1.25, INTEGER -2; the lower-case "byte" takes no bytes.
    testutil::Raw par;
    par.u8(254).f32(1.25f).u16(0xFFFE);
    // Parameters start at 15 + 2 × 45 = 105 and run to the end, 1 + 4 + 2 = 7 bytes; params()
    // returns the same bytes.
    EXPECT_EQ(Bytes(d.begin() + 105, d.end()), par.b);
    EXPECT_EQ(s.line.at(5).params(), par.b);
}

TEST(SimLine, WritesAreKeptAndReadBack) {
    Sim s;
    Bytes block = s.line.at(5).settings;
    // Offset 15 skips address and name, and 14 + 5 more skip sensor 1's name and designation,
    // landing on its decimals.
    block[19 + 15] = 3;  // sensor 1 decimals
    block[1] = 13;       // first name code
    testutil::Raw par;
    par.u8(7).f32(2.5f).u16(16);
    // Minute 1000 of year 25; read five minutes later, the clock should show 1005.
    const InstStamp set{25, 1000};
    Bytes clock_data{set.year};
    put_u24(clock_data, set.minutes);
    Bytes five_minutes_on{25};
    put_u24(five_minutes_on, 1005);

    // 121 bytes: 2 count + 112 block + 2 sum = 116 data bytes, plus header, two length bytes,
    // command and CRC; the length field, 118, counts command, data and CRC.
    Bytes config = build_request(5, 0x20, with_sum(le16(112), block));
    EXPECT_EQ(config.size(), 121u);
    EXPECT_EQ(get_u16(config.data() + 1), 118);
    // The parameter write counts 9, the 7 parameter bytes and their two-byte sum, while the
    // configuration write counts only D and the clock write has no count; the clock is read 5 min
    // 59 s after the write at 1000 ms, so it must show exactly five minutes on.
    struct Case {
        const char* what;
        Bytes write;
        Bytes read;
        int64_t read_at;
        Bytes want;
    } cases[] = {
        {"configuration", config, build_request(5, 0x10, le16(112)), 2000, block},
        {"parameters", build_request(5, 0x70, with_sum(le16(9), par.b)),
         build_request(5, 0x60, le16(7)), 2000, par.b},
        {"clock", build_request(5, 0xA0, with_sum({}, clock_data)), build_request(5, 0x90),
         1000 + 5 * 60000 + 59000, five_minutes_on},
    };
    for (const auto& c : cases) {
        Bytes ack = s.ask(c.write, 1000);
        FrameCheck f = check(ack);
        ASSERT_EQ(f.status, FrameStatus::Good) << c.what;
        // c.write[3] is the command byte, so each acknowledgement echoes its write's command, with
        // the single result byte 0.
        EXPECT_EQ(f.command, c.write[3]) << c.what;
        EXPECT_EQ(Bytes(f.data, f.data + f.length), Bytes{0}) << c.what;
        EXPECT_EQ(data_of(s.ask(c.read, c.read_at)), c.want) << c.what;
    }
    // The parameter write went into the tail of the settings block.
    EXPECT_EQ(Bytes(s.line.at(5).settings.end() - 7, s.line.at(5).settings.end()), par.b);
}

// Minutes tick every 60000 ms from start_ms 0: 59999 ms is still the start minute, -1 ms is the
// minute before, and after 527040 − 87005 minutes (527040 = 366 × 1440 in the leap year 2024) the
// clock rolls over to year 25, minute 0.
TEST(SimLine, ClockRunsFromTheStartStamp) {
    Sim s;
    struct Case {
        int64_t t;
        InstStamp want;
    } cases[] = {{0, kStart},
                 {59999, kStart},
                 {60000, {24, 87006}},
                 {-1, {24, 87004}},
                 {int64_t{527040 - 87005} * 60000, {25, 0}}};
    for (const auto& c : cases) {
        // clock() and a clock-read request must agree on both year and minutes.
        EXPECT_EQ(s.line.clock(3, c.t), c.want) << c.t;
        Bytes d = data_of(s.ask(build_request(3, 0x90), c.t));
        ASSERT_EQ(d.size(), 4u);
        EXPECT_EQ(d[0], c.want.year);
        EXPECT_EQ(get_u24(d.data() + 1), c.want.minutes);
    }
}

TEST(SimLine, ClockStartsFromAClockOrNow) {
    struct Fixed : Clock {
        // The PC clock is fixed at 10:05:59, so at start_ms 100000 the instruments already stand
        // 59 s into minute 10:05.
        CivilTime now() const override { return {2024, 3, 1, 10, 5, 59}; }
    } pc;
    SimOptions o = options();
    o.start_ms = 100000;
    o.clock = &pc;
    SimLine line(model(), o);
    // 10:05:59 on the PC: the instruments turn to 10:06 a second later.
    EXPECT_EQ(line.clock(2, 100000), (InstStamp{24, 87005}));
    // One second on, at 101000 ms, the minute turns; the last archive record lies ten minutes
    // before the start.
    EXPECT_EQ(line.clock(2, 101000), (InstStamp{24, 87006}));
    EXPECT_EQ(stamp_text(line.at(2).archive.back().stamp), "01.03.24  09:55");

    // Without a start time the clocks start at construction on the driver's time base.
    const int64_t before = sim_now_ms();
    // start_ms is read from sim_now_ms during construction, so it lies between the two reads
    // around it.
    SimLine now(model());
    EXPECT_GE(now.options().start_ms, before);
    EXPECT_LE(now.options().start_ms, sim_now_ms());
}

TEST(SimLine, RefusedWritesChangeNothing) {
    Sim s;
    // Every instrument refuses with result byte 3; each write and the erase must then answer 3 and
    // leave settings, clock and archive as they were.
    for (int a : s.line.addresses()) s.line.at(a).faults.refuse = 3;
    const Bytes settings = s.line.at(5).settings;
    Bytes other = settings;
    other[20] ^= 0xFF;
    testutil::Raw par;
    par.u8(1).f32(1).u16(1);
    Bytes stamp{30, 1, 2, 3};
    struct Case {
        const char* what;
        Bytes req;
    } cases[] = {
        {"configuration", build_request(5, 0x20, with_sum(le16(112), other))},
        {"parameters", build_request(5, 0x70, with_sum(le16(9), par.b))},
        {"clock", build_request(5, 0xA0, with_sum({}, stamp))},
        {"erase", erase(5, kConfirm)},
    };
    for (const auto& c : cases) {
        Bytes d = data_of(s.ask(c.req));
        EXPECT_EQ(d, Bytes{3}) << c.what;
    }
    EXPECT_EQ(s.line.at(5).settings, settings);
    EXPECT_EQ(s.line.clock(5, 1000), kStart);
    EXPECT_EQ(s.line.at(5).archive.size(), 12u);

    // A refusal for the whole line, overridden by an instrument's own result byte.
    Sim t;
    // The line's refusal applies to instruments without one of their own; instrument 4's own byte
    // 9 takes precedence.
    t.line.line_faults().refuse = 2;
    t.line.at(4).faults.refuse = 9;
    EXPECT_EQ(data_of(t.ask(build_request(1, 0xA0, with_sum({}, stamp)))), Bytes{2});
    EXPECT_EQ(data_of(t.ask(build_request(4, 0xA0, with_sum({}, stamp)))), Bytes{9});
}

TEST(SimLine, StaysSilentWhereAnInstrumentWouldNot) {
    Sim s;
    Bytes bad_crc = poll(1, 4);
    bad_crc.back() ^= 0x01;
    testutil::Raw par;
    par.u8(1).f32(1).u16(1);
    Bytes bad_sum = build_request(5, 0x70, with_sum(le16(9), par.b));
    // A byte inside the block is flipped and the CRC recomputed, so the frame itself checks and
    // only the block sum is wrong.
    bad_sum[6] ^= 0x01;
    bad_sum.back() = crc8(bad_sum.data(), bad_sum.size() - 1);
    Bytes stamp{30, 1, 2, 3};
    Bytes clock_bad_sum = build_request(5, 0xA0, with_sum({}, stamp));
    // Index 8 falls in the clock data; the CRC is again recomputed so only the block sum fails.
    clock_bad_sum[8] ^= 0x01;
    clock_bad_sum.back() = crc8(clock_bad_sum.data(), clock_bad_sum.size() - 1);
    struct Case {
        const char* what;
        Bytes req;
        bool logged;  // reached an instrument as a frame (and was refused there)
    } cases[] = {
        {"address not in the object", poll(6, 4), false},
        {"address 15", build_request(15, 0x30), false},
        {"bad CRC", bad_crc, false},
        {"poll for another sensor count", poll(1, 2), true},
        {"settings read with another D", build_request(5, 0x10, le16(111)), true},
        {"parameter read with another P", build_request(5, 0x60, le16(8)), true},
        {"archive read with length field 4", build_request(1, 0x40, le16(0)), true},
        {"parameter write with count P", build_request(5, 0x70, with_sum(le16(7), par.b)), true},
        {"parameter write with bad block sum", bad_sum, true},
        {"configuration write with another D",
         build_request(5, 0x20, with_sum(le16(111), Bytes(111, 1))), true},
        {"clock correction with bad block sum", clock_bad_sum, true},
        {"code D channel 8", build_request(1, 0xB0, {8}), true},
        {"auto-detection with a payload", build_request(1, 0x30, {0}), true},
        {"unknown command", build_request(1, 0xC0), false},
    };
    // logged separates frames dropped before any instrument (unknown address, bad CRC, unknown
    // command) from frames that reached one and were recorded as unanswered.
    for (const auto& c : cases) {
        const std::size_t before = s.line.requests().size();
        EXPECT_TRUE(s.ask(c.req).empty()) << c.what;
        // Nothing may be queued either, or a later take_output would release it.
        EXPECT_FALSE(s.line.output_pending()) << c.what;
        ASSERT_EQ(s.line.requests().size(), before + (c.logged ? 1 : 0)) << c.what;
        if (c.logged) {
            EXPECT_FALSE(s.line.requests().back().answered) << c.what;
        }
    }
    // None of that disturbed the next good request.
    EXPECT_EQ(check(s.ask(poll(1, 4))).status, FrameStatus::Good);
}

TEST(SimLine, FindsRequestsAmongStrayBytes) {
    const Bytes p = poll(2, 2);
    auto cat = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The scanner must find requests after noise, a lone header byte, a header with a believable
    // length or a request cut short, and across reads; each answer is 9 data + 7 framing = 16
    // bytes.
    struct Case {
        const char* what;
        std::vector<Bytes> feeds;
        int answers;
    } cases[] = {
        {"noise in front", {cat({0x00, 0x55, 0xAA, 0xFF}, p)}, 1},
        {"a stray header byte", {cat({0xA3}, p)}, 1},
        {"a stray header with a plausible length", {cat({0xA2, 0x04, 0x00, 0x10}, p)}, 1},
        {"a stray partial request", {cat({0xA1, 0x03, 0x00, 0x80}, p)}, 1},
        {"split over three reads",
         {Bytes(p.begin(), p.begin() + 2), Bytes(p.begin() + 2, p.end() - 1),
          Bytes(p.end() - 1, p.end())},
         1},
        {"two requests in one read", {cat(p, p)}, 2},
    };
    for (const auto& c : cases) {
        Sim s;
        Bytes out;
        for (const Bytes& f : c.feeds) {
            s.line.feed(f.data(), f.size(), 1000);
            Bytes o = s.line.take_output(1000);
            out.insert(out.end(), o.begin(), o.end());
        }
        ASSERT_EQ(out.size(), static_cast<std::size_t>(c.answers) * 16) << c.what;
        for (int i = 0; i < c.answers; ++i) {
            FrameCheck f = frchk(out.data() + 16 * i, 16);
            EXPECT_EQ(f.status, FrameStatus::Good) << c.what;
            EXPECT_EQ(f.command, 0x80) << c.what;
        }
    }
    // A half request is forgotten after a second of silence.
    Sim s;
    // Three bytes at 1000 ms and the rest 1500 ms later: the gap exceeds a second, so the head is
    // dropped and the tail alone forms no request.
    s.line.feed(p.data(), 3, 1000);
    s.line.feed(p.data() + 3, p.size() - 3, 2500);
    EXPECT_TRUE(s.line.take_output(2500).empty());
}

TEST(SimLine, AutoDetectionNamesInstrumentAndType) {
    Sim s;
    Bytes d = data_of(s.ask(build_request(3, 0x30)));
    // Name "Дозирование" as 14 display codes from position 3 (small р shows as p), type
    // "PM-320" from position 18.
    EXPECT_EQ(dev2txt(d.data(), d.size(), 2, 14), "ДOЗИpOBAHИE   ");
    // 17 bytes come before the type name, then the six characters of the type and a closing zero
    // byte.
    ASSERT_EQ(d.size(), 17u + 6 + 1);
    EXPECT_EQ(std::string(d.begin() + 17, d.end() - 1), "PM-320");
    EXPECT_EQ(d.back(), 0);

    Bytes g = data_of(s.ask(build_request(5, 0x30)));
    EXPECT_EQ(std::string(g.begin() + 17, g.end() - 1), "T2");
}

TEST(SimLine, CodeDFollowsTheChannel) {
    Sim s;
    // Channels 0 to 3 are the four sensors of instrument 1; channels 4 and 7 have no sensor and
    // give code 0, while channel 8 is not answered at all, as StaysSilentWhereAnInstrumentWouldNot
    // shows.
    for (uint8_t ch : {0, 1, 2, 3, 7}) {
        Bytes d = data_of(s.ask(build_request(1, 0xB0, {ch})));
        ASSERT_EQ(d.size(), 2u);
        ASSERT_TRUE(s.line.at(1).last_code.has_value());
        // The code on the wire and the code recorded on the instrument must match.
        EXPECT_EQ(get_i16(d.data()), *s.line.at(1).last_code);
        if (ch >= 4) {
            EXPECT_EQ(*s.line.at(1).last_code, 0);  // no such sensor
        }
    }
}

// The code of a sensor lies on its fixed line through the reading of the last poll answer, and
// the lines of different sensors differ.
TEST(SimLine, CodeDLiesOnTheSensorsLineThroughTheReading) {
    Sim s;
    SimInstrument& in = s.line.at(1);
    // Different slopes for sensors 0 and 1 make their lines differ.
    EXPECT_NE(in.code_slope[0], in.code_slope[1]);
    int64_t t = 1000;
    std::set<int16_t> codes;
    // Twenty polls 15 s apart cover five minutes; each code is asked for 100 ms after its poll, so
    // it follows that poll's reading.
    for (int i = 0; i < 20; ++i, t += 15000) {
        s.ask(poll(1, 4), t);
        for (uint8_t ch : {0, 1}) {
            Bytes d = data_of(s.ask(build_request(1, 0xB0, {ch}), t + 100));
            const float v = in.last_poll()->values[ch];
            // The code is offset + slope × reading, rounded to the nearest integer.
            EXPECT_EQ(get_i16(d.data()), std::lround(in.code_offset[ch] + in.code_slope[ch] * v));
            if (ch == 0) codes.insert(get_i16(d.data()));
        }
    }
    // The slow wave moves the pH code over many codes, not one or two.
    EXPECT_GT(*codes.rbegin() - *codes.begin(), 200);
}

// Archive.

TEST(SimArchive, CountThenStreamOfRecordsThenEndMarker) {
    Sim s;
    // Record number 0 asks for the record count, which comes back in a frame: 12.
    EXPECT_EQ(data_of(s.ask(archive_request(1, 0))), le16(12));
    EXPECT_EQ(archive_request(1, 300)[4], 0x2C);

    // R = 2 number bytes + 1 year byte + 3 minute bytes + 4 bytes for each of 4 values + 2 sum
    // bytes = 24.
    const std::size_t R = 4 * 4 + 8;
    struct Case {
        int from;
        std::size_t records;
    } cases[] = {{1, 12}, {5, 8}, {12, 1}, {13, 0}};
    // The stream is raw records with no framing, then the two end-marker bytes; asked from 13,
    // past the last record, only the marker comes.
    for (const auto& c : cases) {
        Bytes st = s.ask(archive_request(1, c.from));
        ASSERT_EQ(st.size(), c.records * R + 2) << c.from;
        EXPECT_EQ(Bytes(st.end() - 2, st.end()), (Bytes{0x02, 0xFD})) << c.from;
        for (std::size_t i = 0; i < c.records; ++i) {
            const uint8_t* r = st.data() + i * R;
            const int number = c.from + static_cast<int>(i);
            EXPECT_EQ(get_u16(r), number);
            // Each record's sum covers its stamp and values, bytes 2 to R − 3.
            EXPECT_EQ(block_sum(r + 2, R - 4), get_u16(r + R - 2)) << number;
            // Every ten minutes, the last record ten minutes before the start.
            const InstStamp want = stamp_add(kStart, -10 * (12 - number + 1));
            // Record n lies 10 × (12 − n + 1) minutes before the start, so record 12 is ten
            // minutes before it.
            EXPECT_EQ(r[2], want.year);
            EXPECT_EQ(get_u24(r + 3), want.minutes) << number;
            const SimRecord& kept = s.line.at(1).archive[static_cast<std::size_t>(number - 1)];
            for (std::size_t k = 0; k < 4; ++k)
                EXPECT_EQ(testutil::bits(get_f32(r + 6 + 4 * k)), testutil::bits(kept.values[k]));
        }
    }
    EXPECT_EQ(stamp_text(s.line.at(1).archive.back().stamp), "01.03.24  09:55");

    // Without the end marker a stream is records only: 12 of 16 bytes for the two-sensor
    // instrument 2, and nothing at all past the end.
    SimOptions o = options();
    o.end_marker = false;
    Sim quiet(o);
    EXPECT_EQ(quiet.ask(archive_request(2, 1)).size(), 12u * 16);
    EXPECT_TRUE(quiet.ask(archive_request(2, 13)).empty());
}

TEST(SimArchive, NoArchiveMarker) {
    Sim s;
    s.line.at(2).faults.no_archive = true;
    // With no_archive the count is still given, but a stream request gets only the two bytes
    // {0x00, 0xFF}; an archive with no records answers the same way.
    EXPECT_EQ(data_of(s.ask(archive_request(2, 0))), le16(12));
    EXPECT_EQ(s.ask(archive_request(2, 1)), (Bytes{0x00, 0xFF}));
    Sim empty(options(0));
    EXPECT_EQ(data_of(empty.ask(archive_request(2, 0))), le16(0));
    EXPECT_EQ(empty.ask(archive_request(2, 1)), (Bytes{0x00, 0xFF}));
}

// A type mismatch widens every record by one value, so no record passes a check made with the
// type's record length; the largest archive numbers its last record 65535, and record 0xFD02
// begins with the end marker's two bytes.
TEST(SimArchive, TypeMismatchAndTheLargestArchive) {
    Sim s;
    s.line.at(1).faults.type_mismatch = true;
    const std::size_t R = 4 * 4 + 8;
    // From record 11 two records come, each 4 bytes wider (R + 4 = 28), then the marker: 2 × 28 +
    // 2.
    Bytes st = s.ask(archive_request(1, 11));
    ASSERT_EQ(st.size(), 2 * (R + 4) + 2);
    // A sum over the type's record length misses, while a sum over R bytes from offset 2 matches
    // the two bytes at R + 2.
    EXPECT_NE(block_sum(st.data() + 2, R - 4), get_u16(st.data() + R - 2));
    EXPECT_EQ(block_sum(st.data() + 2, R), get_u16(st.data() + R + 2));
    // The instrument's own type_mismatch survives a merge with empty line faults.
    EXPECT_TRUE(merge_faults(s.line.at(1).faults, SimFaults{}).type_mismatch);

    // The largest archive holds 65535 records; the marker is switched off, so the tail holds
    // records only.
    SimOptions o = options(kSimMaxRecords);
    o.end_marker = false;
    Sim big(o);
    EXPECT_EQ(data_of(big.ask(archive_request(3, 0))), le16(65535));
    // 0xFD02 goes out little-endian as {0x02, 0xFD}, the end marker's bytes; 65535 − 0xFD02 + 1 =
    // 766 records of R3 = 16 bytes follow.
    Bytes tail = big.ask(archive_request(3, 0xFD02));
    const std::size_t R3 = 4 * static_cast<std::size_t>(big.line.at(3).nsens) + 8;
    ASSERT_EQ(tail.size(), (65535u - 0xFD02 + 1) * R3);
    EXPECT_EQ(Bytes(tail.begin(), tail.begin() + 2), (Bytes{0x02, 0xFD}));
    EXPECT_EQ(get_u16(tail.data() + tail.size() - R3), 65535);
}

TEST(SimArchive, EachDamagedRecordOnceOnePerStream) {
    Sim s;
    // Records 2 and 5 are damaged, each only once, and at most one bad record shows per stream:
    // the read from 1 has only 2, the read from 2 only 5, and the later reads none.
    s.line.at(4).faults.damaged = {2, 5};
    const std::size_t R = 4 * 3 + 8;
    auto bad_records = [&](const Bytes& st, int from) {
        std::vector<int> bad;
        // Only whole records are checked; a shorter tail such as the end marker is skipped.
        for (std::size_t i = 0; (i + 1) * R <= st.size(); ++i) {
            const uint8_t* r = st.data() + i * R;
            if (block_sum(r + 2, R - 4) != get_u16(r + R - 2)) bad.push_back(from + int(i));
        }
        return bad;
    };
    // As the station reads: from 1 until the damaged record, again from there, and so on.
    EXPECT_EQ(bad_records(s.ask(archive_request(4, 1)), 1), std::vector<int>{2});
    EXPECT_EQ(bad_records(s.ask(archive_request(4, 2)), 2), std::vector<int>{5});
    EXPECT_EQ(bad_records(s.ask(archive_request(4, 5)), 5), std::vector<int>{});
    EXPECT_EQ(bad_records(s.ask(archive_request(4, 1)), 1), std::vector<int>{});
}

TEST(SimArchive, ByteFromTheStationStopsTheStream) {
    SimOptions o = options();
    // At 9600 baud the stream is paced, so by 30 ms only part of it is out and the rest remains
    // pending.
    o.baud = 9600;
    Sim s(o);
    Bytes req = archive_request(1, 1);
    s.line.feed(req.data(), req.size(), 1000);
    Bytes first = s.line.take_output(1030);
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(s.line.output_pending());
    // One byte from the station, here a record's first byte echoed back, drops everything still
    // pending.
    s.line.feed(first.data(), 1, 1030);  // the echo of a record's first byte
    EXPECT_FALSE(s.line.output_pending());
}

// Requests read together (a simulator held up while the station asked again) are taken one
// after the other: the later one stops the stream of the earlier, so the records that follow
// are those it asked for and no record comes twice.
TEST(SimArchive, ARequestReadWithAnEarlierOneStopsItsStream) {
    Sim s(options(200));
    const std::size_t R = 4 * 4 + 8;
    // Two identical requests arrive in one feed; the later stops the earlier's stream, so the
    // output holds records 1 to 200 once each, then the marker.
    Bytes both = archive_request(1, 1);
    const Bytes again = archive_request(1, 1);
    both.insert(both.end(), again.begin(), again.end());
    s.line.feed(both.data(), both.size(), 1000);
    const Bytes st = s.line.take_output(1000);
    ASSERT_EQ(st.size(), 200 * R + 2);
    for (std::size_t i = 0; i < 200; ++i) ASSERT_EQ(get_u16(st.data() + i * R), i + 1) << i;
}

// A paced stream stopped by the station frees the line: the requests that follow, a second
// apart, are each answered at the line's speed, not after the bytes the stream would have sent.
TEST(SimArchive, RequestsAfterAStoppedStreamAreAnsweredAtOnce) {
    // 2000 records of 24 bytes would take about 50 s at 9600 baud (10 bits a byte), far longer
    // than the second between requests.
    SimOptions o = options(2000);
    o.baud = 9600;
    Sim s(o);
    int64_t t = 1000;
    for (int round = 0; round < 5; ++round, t += 1000) {
        SCOPED_TRACE(round);
        // Each round asks from a later record, so the first record number shows which request is
        // being answered.
        const Bytes req = archive_request(1, static_cast<uint16_t>(1 + round));
        s.line.feed(req.data(), req.size(), t);
        // 30 ms: 28 bytes at 9600 baud, the start of the stream.
        const Bytes first = s.line.take_output(t + 30);
        ASSERT_GE(first.size(), 2u);
        EXPECT_EQ(get_u16(first.data()), 1 + round);
        // Once stopped, nothing may follow up to t + 999, and the next round's request is answered
        // by t + 30.
        s.line.feed(first.data(), 1, t + 30);
        EXPECT_TRUE(s.line.take_output(t + 999).empty());
    }
}

TEST(SimArchive, EraseOnlyWithTheConfirmation) {
    Sim s;
    Bytes wrong = kConfirm;
    wrong[4] ^= 0x01;
    // A confirmation with one byte changed is answered with result 1 and erases nothing.
    EXPECT_EQ(data_of(s.ask(erase(3, wrong))), Bytes{1});
    EXPECT_EQ(s.line.at(3).archive.size(), 12u);
    EXPECT_EQ(s.line.at(3).erases, 0);
    // 10 bytes: five bytes of framing around the five confirmation bytes.
    EXPECT_EQ(erase(3, kConfirm).size(), 10u);
    EXPECT_EQ(data_of(s.ask(erase(3, kConfirm))), Bytes{0});
    EXPECT_EQ(s.line.at(3).erases, 1);
    // After the erase the count is 0 and a stream request gets the no-archive bytes.
    EXPECT_EQ(data_of(s.ask(archive_request(3, 0))), le16(0));
    EXPECT_EQ(s.ask(archive_request(3, 1)), (Bytes{0x00, 0xFF}));
    EXPECT_EQ(s.line.at(2).archive.size(), 12u);  // the others keep theirs
    // The station's own erase request carries the confirmation the instruments expect.
    EXPECT_EQ(data_of(s.ask(erase_request(2))), Bytes{0});
    EXPECT_EQ(s.line.at(2).erases, 1);
}

// Faults.

TEST(SimFaults, SilenceForOneOrForTheLine) {
    Sim s;
    // Requests to a silent instrument are recorded as unanswered, and an erase carrying the right
    // confirmation is not carried out.
    s.line.at(2).faults.silent = true;
    EXPECT_TRUE(s.ask(poll(2, 2)).empty());
    EXPECT_FALSE(s.ask(poll(3, 2)).empty());
    ASSERT_FALSE(s.line.requests().empty());
    EXPECT_FALSE(s.line.requests()[0].answered);
    // A silent instrument carries nothing out either.
    Bytes wrong_but_confirmed = erase(2, kConfirm);
    EXPECT_TRUE(s.ask(wrong_but_confirmed).empty());
    EXPECT_EQ(s.line.at(2).erases, 0);

    // Silence for the line covers every address, even for a clock read.
    s.line.line_faults().silent = true;
    for (int a : s.line.addresses()) EXPECT_TRUE(s.ask(build_request(a, 0x90)).empty()) << a;
}

TEST(SimFaults, CutOffAnswer) {
    Sim s;
    // cut = 5 sends only the first 5 bytes, which the check sees as incomplete, and marks the
    // recorded poll damaged; -1 turns cutting off.
    s.line.at(1).faults.cut = 5;
    Bytes a = s.ask(poll(1, 4));
    EXPECT_EQ(a.size(), 5u);
    EXPECT_EQ(check(a).status, FrameStatus::Incomplete);
    EXPECT_TRUE(s.line.at(1).last_poll()->damaged);
    s.line.at(1).faults.cut = -1;
    EXPECT_EQ(s.ask(poll(1, 4)).size(), 24u);
}

TEST(SimFaults, SlowAndPausedAnswersComeOutOverTime) {
    struct Case {
        const char* what;
        int slow_ms, pause_ms, baud;
        std::vector<std::pair<int64_t, std::size_t>> due;  // time after the request, bytes out
    } cases[] = {
        {"50 ms a byte", 50, 0, 0, {{0, 1}, {49, 1}, {50, 2}, {1149, 23}, {1150, 24}}},
        {"pause in the middle", 0, 400, 0, {{0, 12}, {399, 12}, {400, 24}}},
        {"paced at 9600 baud", 0, 0, 9600, {{0, 0}, {12, 11}, {25, 24}}},
    };
    // At 50 ms a byte, byte k leaves at 50 × (k − 1) ms, so the 24th at 1150; a 400 ms pause
    // splits the answer after 12 bytes; at 9600 baud a byte takes 10/9600 s ≈ 1.04 ms, so 11 bytes
    // are out by 12 ms and all 24 by 25 ms.
    for (const auto& c : cases) {
        SimOptions o = options();
        o.baud = c.baud;
        Sim s(o);
        s.line.at(1).faults.slow_ms = c.slow_ms;
        s.line.at(1).faults.pause_ms = c.pause_ms;
        Bytes req = poll(1, 4);
        s.line.feed(req.data(), req.size(), 1000);
        Bytes all;
        for (auto [t, n] : c.due) {
            Bytes o2 = s.line.take_output(1000 + t);
            all.insert(all.end(), o2.begin(), o2.end());
            EXPECT_EQ(all.size(), n) << c.what << " at +" << t;
        }
        // After the last step nothing remains pending, and the pieces join into a good frame.
        EXPECT_FALSE(s.line.output_pending()) << c.what;
        EXPECT_EQ(check(all).status, FrameStatus::Good) << c.what;
    }
}

TEST(SimFaults, SlowInstrumentAnswersLateAndIgnoresRequestsTooSoon) {
    // At 19200 baud a 24-byte poll answer takes 12.5 ms; after a 5 ms turnaround its last byte
    // leaves 17.5 ms after the request.
    SimOptions o = options();
    o.baud = 19200;
    Sim s(o);
    s.line.at(1).faults.turnaround_ms = 5;
    const Bytes req = poll(1, 4);
    s.line.feed(req.data(), req.size(), 1000);
    // The first byte ends at 5 + 0.52 ms, so none is out at 1005 and one at 1006; the last ends at
    // 1017.5.
    EXPECT_TRUE(s.line.take_output(1005).empty());
    EXPECT_EQ(s.line.take_output(1006).size(), 1u);
    EXPECT_EQ(s.line.take_output(1018).size(), 23u);

    // The gap runs from the last answer byte at 1017.5 ms, so with min_gap_ms 300 the first
    // request accepted is at 1317.5 ms or later; with no gap even 20 ms after the first request is
    // answered.
    struct Case {
        int min_gap_ms;
        int64_t next_after_ms;  // the next request, after the first
        bool answered;
    } cases[] = {
        {300, 200, false}, {300, 317, false},  // 299.5 ms after the last byte
        {300, 318, true},  {300, 2000, true}, {0, 20, true},
    };
    for (const Case& c : cases) {
        Sim t(o);
        t.line.line_faults().turnaround_ms = 5;  // the whole line this time
        t.line.at(1).faults.min_gap_ms = c.min_gap_ms;
        t.line.feed(req.data(), req.size(), 1000);
        t.line.take_output(1100);
        t.line.feed(req.data(), req.size(), 1000 + c.next_after_ms);
        const Bytes a = t.line.take_output(1000 + c.next_after_ms + 100);
        EXPECT_EQ(t.line.requests().back().answered, c.answered) << c.next_after_ms;
        EXPECT_EQ(a.size(), c.answered ? 24u : 0u) << c.next_after_ms;
        // An ignored request does not restart the gap: it runs from the last answer.
        if (!c.answered) {
            // 1318 is 300.5 ms after the first answer, so this request passes only because the gap
            // is counted from that answer, not from the ignored request.
            t.line.feed(req.data(), req.size(), 1000 + 318);
            EXPECT_TRUE(t.line.requests().back().answered) << c.next_after_ms;
        }
    }
}

TEST(SimFaults, NoiseGarblesSomeAnswersReproducibly) {
    // Runs 100 polls 2 s apart with the given line noise and returns the bytes received along with
    // the readings the instrument recorded for them.
    auto run = [](double noise) {
        Sim s;
        s.line.line_faults().noise = noise;
        std::vector<Bytes> answers;
        for (int i = 0; i < 100; ++i) answers.push_back(s.ask(poll(1, 4), 1000 + 2000 * i));
        return std::make_pair(answers, std::move(s.line.at(1).polls));
    };
    auto [answers, sent] = run(0.02);
    int good = 0, bad = 0;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        FrameCheck f = check(answers[i]);
        // Each frame that fails the check must be marked damaged among the recorded readings.
        if (f.status != FrameStatus::Good) {
            ++bad;
            EXPECT_TRUE(sent[i].damaged);
            continue;
        }
        ++good;
        // A frame that still checks carries exactly the values that were sent.
        for (std::size_t k = 0; k < 4; ++k)
            EXPECT_EQ(testutil::bits(get_f32(f.data + 1 + 4 * k)),
                      testutil::bits(sent[i].values[k]));
    }
    EXPECT_GT(good, 10);
    EXPECT_GT(bad, 10);
    // The same noise level from a fresh start reproduces the same answers; with no noise every
    // frame checks.
    EXPECT_EQ(run(0.02).first, answers);
    for (const Bytes& a : run(0).first) EXPECT_EQ(check(a).status, FrameStatus::Good);
}

TEST(SimFaults, MergeOfLineAndInstrument) {
    SimFaults line, own;
    line.noise = 0.1;
    line.cut = 10;
    line.refuse = 2;
    line.damaged = {1};
    own.silent = true;
    own.slow_ms = 5;
    own.cut = 4;
    own.damaged = {3};
    own.no_archive = true;
    line.turnaround_ms = 5;
    own.min_gap_ms = 300;
    // Flags are combined from both sides, the damaged sets are united, and each number takes the
    // instrument's value when it has one, else the line's; cut -1 counts as unset, as the last
    // three checks show.
    SimFaults f = merge_faults(line, own);
    EXPECT_EQ(f.turnaround_ms, 5);
    EXPECT_EQ(f.min_gap_ms, 300);
    EXPECT_TRUE(f.silent);
    EXPECT_DOUBLE_EQ(f.noise, 0.1);
    EXPECT_EQ(f.slow_ms, 5);
    EXPECT_EQ(f.cut, 4);
    EXPECT_EQ(f.refuse, 2);
    EXPECT_EQ(f.damaged, (std::set<int>{1, 3}));
    EXPECT_TRUE(f.no_archive);
    EXPECT_EQ(merge_faults(SimFaults{}, SimFaults{}).cut, -1);
    EXPECT_EQ(merge_faults(SimFaults{}, own).cut, 4);
    EXPECT_EQ(merge_faults(line, SimFaults{}).cut, 10);
}

// The demo's readings leave the demo object's thresholds now and then, so that a red field is
// seen within a minute; without excursions they never do.
TEST(SimLine, ExcursionsCrossTheDemoThresholdsWithinAMinute) {
    DeviceModel m;
    make_demo_types(m);
    make_demo_object(m);
    // excursion_s 0 turns excursions off; 30 allows them.
    for (int every : {0, 30}) {
        SimOptions o;
        o.start_ms = 0;
        o.excursion_s = every;
        SimLine line(m, o);
        int outside = 0, first_ms = -1;
        // Every 500 ms over a minute, each value is checked against its slot's thresholds; a slot
        // whose maximum is not above its minimum has no range and is skipped.
        for (int ms = 0; ms <= 60000; ms += 500)
            for (int s : line.addresses()) {
                const auto v = line.wave(s, ms);
                for (std::size_t k = 0; k < v.size(); ++k) {
                    const Tslot& sl = m.slots[s];
                    const int j = static_cast<int>(k) + 1;
                    if (sl.por_max[j] <= sl.por_min[j]) continue;
                    if (v[k] >= sl.por_min[j] && v[k] <= sl.por_max[j]) continue;
                    ++outside;
                    if (first_ms < 0) first_ms = ms;
                }
            }
        if (every == 0) {
            EXPECT_EQ(outside, 0);
        } else {
            EXPECT_GT(outside, 0);
            // With excursions, the first reading outside its range must come within 30 s.
            EXPECT_LT(first_ms, 30000);
        }
    }
}
