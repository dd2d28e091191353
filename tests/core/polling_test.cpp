// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "comm/frame.h"
#include "comm/instrument_cmds.h"
#include "engine_harness.h"

using namespace kalvor;
using enginetest::Bytes;

// Each case is a value, its decimals and the expected text: right-aligned to ten characters,
// longer texts not cut (1234567.0000 takes twelve), NaN written "Nan", infinity "+Inf", and ties
// rounded to even, so 0.5 gives 0 and 2.5 gives 2.
TEST(Polling, NumberTexts) {
    struct Case {
        float v;
        int dec;
        const char* want;
    } cases[] = {
        {7.0f, 2, "      7.00"},
        {-12.345f, 1, "     -12.3"},
        {1234567.0f, 4, "1234567.0000"},
        {std::numeric_limits<float>::quiet_NaN(), 2, "       Nan"},
        {std::numeric_limits<float>::infinity(), 1, "      +Inf"},
        {0.5f, 0, "         0"},  // rounds to even like the fixed-point conversion
        {2.5f, 0, "         2"},
        {3.14159f, 3, "     3.142"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_value(c.v, c.dec), c.want) << c.v;
}

namespace {
// Fixture with object slot 1 of the given type and a second type "m-gen" with four sensors of
// which two are visible; `apply` feeds one poll answer into the model and this panel.
struct Poll {
    DeviceModel m;
    PanelState panel;
    explicit Poll(const std::string& type) {
        enginetest::make_object(m, 1, {type});
        Ttip& g = m.types[2];
        g.name = "m-gen";
        g.nsens = 4;
        g.nvis = 2;
        m.ntypes = 2;
        // Panel fields 1..8 start with distinct texts "old1".."old8" and Normal colour, so a case
        // can tell a rewritten field from one that was kept.
        for (int k = 1; k <= 8; ++k) {
            panel.text[k] = "old" + std::to_string(k);
            panel.colour[k] = Colour::Normal;
        }
        // Thresholds 0..10 on channels 1..4; the second case shows both edges count as in range
        // and 10.5 as out.
        for (int k = 1; k <= 4; ++k) {
            m.slots[1].por_min[k] = 0.0f;
            m.slots[1].por_max[k] = 10.0f;
        }
    }
    // The answer is the status byte followed by each value as a 32-bit float from put_f32, applied
    // to object 1 through slot 1.
    void apply(uint8_t status, std::vector<float> v) {
        Bytes d{status};
        for (float f : v) put_f32(d, f);
        apply_poll_answer(m, 1, d.data(), true, m.slots[1], panel);
    }
};
}  // namespace

TEST(Polling, PanelTextsAndColours) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    {  // alarm bit: the panel is red, texts updated, field colours untouched
        Poll p("PM-330");
        p.panel.colour[1] = Colour::Red;
        // Status 0x01 sets bit 0, which turns the whole panel red while field colours stay as they
        // were.
        p.apply(0x01, {99, 1, 2, 3});
        EXPECT_EQ(p.panel.panel, Colour::Red);
        EXPECT_EQ(p.panel.text[1], "     99.00");
        EXPECT_EQ(p.panel.colour[1], Colour::Red);
        EXPECT_EQ(p.panel.colour[2], Colour::Normal);
    }
    {  // status 0xFE: bit 0 clear; thresholds decide; NaN keeps its colour; edges in range
        Poll p("PM-330");
        p.panel.colour[2] = Colour::Red;
        // Traced: 10.0 and 0.0 lie on the edges and stay Normal, NaN keeps its Red, 10.5 is above
        // 10 and turns Red; field 5 is red only because it is beyond nvis.
        p.apply(0xFE, {10.0f, nan, 0.0f, 10.5f});
        EXPECT_EQ(p.panel.panel, Colour::Normal);
        EXPECT_EQ(p.panel.text[2], "       Nan");
        EXPECT_EQ(p.panel.colour[1], Colour::Normal);
        EXPECT_EQ(p.panel.colour[2], Colour::Red);
        EXPECT_EQ(p.panel.colour[3], Colour::Normal);
        EXPECT_EQ(p.panel.colour[4], Colour::Red);
        EXPECT_EQ(p.panel.colour[5], Colour::Red);  // beyond nvis
        // The out-of-range value is still stored in the slot.
        EXPECT_EQ(p.m.slots[1].val[4], 10.5f);
    }
    {  // generic nvis = 2: fields 1, 2 new; 3..8 keep their texts and turn red
        Poll p("m-gen");
        p.m.slots[1].dec[1] = 2;
        // With nvis 2 only fields 1 and 2 are rewritten; dec[1] = 2 gives "1.00".
        p.apply(0, {1, 2, 3, 4});
        EXPECT_EQ(p.panel.text[1], "      1.00");
        EXPECT_EQ(p.panel.text[3], "old3");
        EXPECT_EQ(p.panel.colour[3], Colour::Red);
        // A channel that is not shown still has its value stored.
        EXPECT_EQ(p.m.slots[1].val[3], 3.0f);
    }
    {  // PM-330 nvis 4 and dec[1] = 3: the generic step wins
        Poll p("PM-330");
        p.m.slots[1].dec[1] = 3;
        // dec[1] = 3 gives "1.000" where the first case's default gave two decimals.
        p.apply(0, {1, 2, 3, 4});
        EXPECT_EQ(p.panel.text[1], "     1.000");
    }
    {  // PM-310 nvis 2, channel 2 in mV: field 3 with 0 decimals, red (beyond nvis)
        Poll p("PM-310");
        p.m.types[1].name = "PM-310";
        p.m.types[1].nvis = 2;
        // parval[3] = "3" makes field 3 show 3.4 as "3" with no decimals; field 4 shows one
        // decimal.
        p.m.slots[1].parval[3] = "3";
        p.apply(0, {1, 2, 3.4f, 4});
        EXPECT_EQ(p.panel.text[3], "         3");
        EXPECT_EQ(p.panel.colour[3], Colour::Red);
        EXPECT_EQ(p.panel.text[4], "       4.0");
    }
}

TEST(Polling, PollRequestAndAnswerSizes) {
    Bytes r = poll_request(1, 4);
    EXPECT_EQ(r, (Bytes{0xA1, 0x03, 0x00, 0x80, 0x11, 0x9A}));
    EXPECT_EQ(enginetest::poll_answer(0, {1, 2, 3, 4}).size(), 24u);
}

TEST(Transfer, BlockSizesAndRequests) {
    Ttip t;
    t.nsens = 2;
    t.npar = 4;
    t.par[2][1] = "BYTE";
    t.par[2][2] = "REAL";
    t.par[2][3] = "INTEGER";
    t.par[2][4] = "byte";  // not a known type: no bytes
    // Seven parameter bytes: BYTE 1, REAL 4, INTEGER 2 and nothing for the unknown lower-case
    // "byte".
    EXPECT_EQ(param_block_size(t), 7);
    EXPECT_EQ(settings_block_size(t), 112);
    Tslot s;
    s.parval[1] = "254";
    s.parval[2] = "1.25";
    s.parval[3] = "-2";
    s.ssym[1] = "ДЛИННОЕ";
    Bytes block = encode_settings_block(t, s, 3);
    ASSERT_EQ(block.size(), 112u);
    Bytes w = config_write_request(3, block);
    EXPECT_EQ(w.size(), 121u);
    // The length field after the first byte holds 118, three less than the 121-byte request.
    EXPECT_EQ(get_u16(w.data() + 1), 118);
    // crc8 over the whole request, its check byte included, comes out as 0.
    EXPECT_EQ(crc8(w), 0);
    Bytes pw = param_write_request(3, encode_param_block(t, s));
    EXPECT_EQ(pw.size(), 7u + 9);
    EXPECT_EQ(get_u16(pw.data() + 4), 9);  // the count field is P + 2
    // The sum of the seven parameter bytes from offset 6 is stored as a 16-bit value right after
    // them at offset 13.
    EXPECT_EQ(block_sum(pw.data() + 6, 7), get_u16(pw.data() + 13));

    Tslot back;
    decode_settings_block(t, block.data(), block.size(), back);
    // The seven-letter symbol is read back as its first five codes.
    EXPECT_EQ(back.ssym[1].str(), "ДЛИHH");  // cut to 5 codes
    EXPECT_EQ(back.parval[1].str(), "254");
    // A REAL parameter reads back as a ten-character text with four decimals.
    EXPECT_EQ(back.parval[2].str(), "    1.2500");
    EXPECT_EQ(back.parval[3].str(), "-2");
    // A block shorter than the type needs is read only as far as it goes.
    Tslot part;
    // Seventy bytes reach the symbol but not the parameters, so parval[1] stays empty.
    decode_settings_block(t, block.data(), 70, part);
    EXPECT_EQ(part.ssym[1].str(), "ДЛИHH");
    EXPECT_TRUE(part.parval[1].empty());
}

TEST(Transfer, ParameterTexts) {
    struct Case {
        const char* type;
        Bytes wire;
        const char* text;
    } cases[] = {
        {"INTEGER", {0xFE, 0xFF}, "-2"},
        {"BYTE", {0xFE}, "254"},
        {"REAL", {0x00, 0x00, 0xA0, 0x3F}, "    1.2500"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(param_text(c.type, c.wire.data()), c.text);
        Bytes out;
        put_param(out, c.type, c.text);
        EXPECT_EQ(out, c.wire) << c.type;
    }
    struct Write {
        const char* type;
        const char* text;
        Bytes wire;
    } writes[] = {
        {"BYTE", "300", {44}},  // low 8 bits
        {"INTEGER", "70000", {0x70, 0x11}},
        {"BYTE", "abc", {0}},  // not a number: 0
        {"REAL", "", {0, 0, 0, 0}},
        {"byte", "5", {}},
    };
    // Write cases: 300 keeps its low byte 44 (300 − 256), 70000 becomes 4464 (0x1170) with the low
    // byte first, a non-number gives 0, an empty REAL four zero bytes and an unknown type no
    // bytes.
    for (const auto& c : writes) {
        Bytes out;
        put_param(out, c.type, c.text);
        EXPECT_EQ(out, c.wire) << c.type << " " << c.text;
    }
}

TEST(Modem, DialogueFromInitToConnectAndHangUp) {
    enginetest::Harness h;
    enginetest::make_object(h.m, 1);
    h.show({1});
    h.m.obj.phone = "5551234";
    h.m.obj.modem_init = "ATZ";
    h.m.obj.dial = 1;
    // The fake modem answers only the init string and the dial command; any other request gets
    // nothing.
    h.port.responder = [](const Bytes& req) -> Bytes {
        std::string s(req.begin(), req.end());
        if (s == "ATZ\r") return {'\r', '\n', 'o', 'k', '\r', '\n'};
        if (s == "atdt 5551234\r") {
            std::string c = "\r\nconnect 9600\r\n";
            return Bytes(c.begin(), c.end());
        }
        return {};
    };
    // Connecting through a modem starts the modem timer and not the engine timer; the first tick
    // sends the init string.
    h.engine.connect();
    EXPECT_TRUE(h.engine.modem_timer_on());
    EXPECT_FALSE(h.engine.engine_timer_on());
    h.engine.modem_tick();
    ASSERT_EQ(h.port.sent.size(), 1u);
    EXPECT_EQ(h.engine.modem_state(), ModemState::AwaitOk);
    for (int i = 0; i < 12; ++i) h.engine.modem_tick();
    EXPECT_EQ(h.ui.modem_lines, (std::vector<std::string>{"ATZ", "OK", "atdt 5551234"}));
    EXPECT_EQ(h.engine.modem_state(), ModemState::AwaitCarrier);
    for (int i = 0; i < 12; ++i) h.engine.modem_tick();
    EXPECT_EQ(h.engine.modem_state(), ModemState::Settle);
    EXPECT_EQ(h.ui.modem_lines.back(), "connect 9600");
    // Ticks are counted until the modem timer stops, capped at 100 so a stuck state ends the loop.
    int ticks = 0;
    while (h.engine.modem_timer_on() && ticks < 100) {
        h.engine.modem_tick();
        ++ticks;
    }
    // Settling ends 3 s (30 ticks) after the last byte of the carrier message; 11 of them
    // passed before the message was looked at.
    EXPECT_EQ(ticks, 30 - 11);
    EXPECT_TRUE(h.engine.connected());
    EXPECT_TRUE(h.engine.engine_timer_on());

    h.port.sent.clear();
    h.engine.disconnect();
    std::vector<std::pair<int, std::string>> writes;
    // Records the tick number of every write after disconnect: "+++" comes at tick 40 and
    // "ATH\r\n" at tick 80, after which the timer stops.
    for (int t = 1; t <= 100 && h.engine.modem_timer_on(); ++t) {
        std::size_t before = h.port.sent.size();
        h.engine.modem_tick();
        if (h.port.sent.size() > before)
            writes.push_back(
                {t, std::string(h.port.sent.back().begin(), h.port.sent.back().end())});
    }
    EXPECT_EQ(writes, (std::vector<std::pair<int, std::string>>{{40, "+++"}, {80, "ATH\r\n"}}));
    EXPECT_FALSE(h.engine.modem_timer_on());
    EXPECT_EQ(h.ui.modem_lines.back(), "ath");
}

// Without a phone number connect and disconnect send nothing and one tick stops the timer.
TEST(Modem, DirectLineDisconnectAndConnectTexts) {
    enginetest::Harness h;
    enginetest::make_object(h.m, 1);
    h.engine.connect();
    h.engine.disconnect();
    h.engine.modem_tick();
    EXPECT_FALSE(h.engine.modem_timer_on());
    EXPECT_TRUE(h.port.sent.empty());
    // A text that only contains CONNECT after other characters does not start settling.
    enginetest::Harness m;
    enginetest::make_object(m.m, 1);
    // dial is left unset here, so the dial line starts with "atdp" rather than the "atdt" of the
    // previous test.
    m.m.obj.phone = "1";
    m.port.responder = [](const Bytes&) {
        std::string c = "NO CONNECT";
        return Bytes(c.begin(), c.end());
    };
    m.engine.connect();
    // Thirty ticks of "NO CONNECT" never leave AwaitCarrier.
    for (int i = 0; i < 30; ++i) m.engine.modem_tick();
    EXPECT_EQ(m.engine.modem_state(), ModemState::AwaitCarrier);
    EXPECT_EQ(m.ui.modem_lines.front(), "atdp 1");
}

TEST(Polling, WhichPanelsAreShown) {
    DeviceModel m;
    enginetest::make_object(m, 5, {"PM-330", "PM-310", "m-gen", "m-missing", "XYZ"});
    m.types[2].name = "m-gen";
    m.ntypes = 2;
    m.slots[2].poll = 0;
    // Slot 1 (PM-330) and slot 3 (m-gen) show; slot 2 has poll = 0, and "m-missing" and "XYZ" do
    // not show.
    const bool want[] = {true, false, true, false, false};
    for (int s = 1; s <= 5; ++s) EXPECT_EQ(panel_would_show(m, s), want[s - 1]) << s;
    EXPECT_FALSE(panel_would_show(m, 6));  // beyond the object
}
