// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated Hayes modem in front of the instruments: the texts the station's modem
// dialogue sends and the answers it looks for.
#include "sim/sim_modem.h"

#include <gtest/gtest.h>

#include "comm/frame.h"
#include "sim/demo_files.h"
#include "sim/sim_line.h"

using namespace kalvor;
using Bytes = std::vector<uint8_t>;

namespace {

// The modem's own number. The dial cases show that the digits alone decide a match: both
// "88125550102" and "8-812-555-01-02" connect, while "999" gets NO CARRIER.
constexpr const char* kPhone = "8-812-555-01-02";

DeviceModel demo() {
    DeviceModel m;
    make_demo_types(m);
    make_demo_object(m);
    m.obj.phone = kPhone;
    return m;
}

struct Dialled {
    // The line is declared before the modem, so it is built first and already exists when the
    // modem is constructed with a reference to it. The default options give the modem kPhone as
    // its own number.
    explicit Dialled(SimModemOptions o = {kPhone}) : line(demo()), modem(line, o) {}
    // Sends a text at `t` and returns what comes out by then.
    std::string say(const std::string& text, int64_t t) {
        // Output is collected at the same time `t` as the feed, so anything the modem delays past
        // `t` shows up only in a later `out` call.
        modem.feed(reinterpret_cast<const uint8_t*>(text.data()), text.size(), t);
        return out(t);
    }
    std::string out(int64_t t) {
        Bytes b = modem.take_output(t);
        return std::string(b.begin(), b.end());
    }
    Bytes ask(const Bytes& req, int64_t t) {
        modem.feed(req.data(), req.size(), t);
        return modem.take_output(t);
    }
    void connect(int64_t t) {
        // With default options the CONNECT comes at once. An ASSERT here only returns from
        // `connect`, not from the calling test.
        ASSERT_EQ(say("atdt 88125550102\r", t), "\r\nCONNECT 9600\r\n");
        ASSERT_EQ(modem.state(), SimModem::State::Data);
    }
    SimLine line;
    SimModem modem;
};

// A poll to address 1 with command 0x80. A good answer comes back as a 24-byte frame carrying the
// same command.
const Bytes kPoll = build_request(1, 0x80, {0x11});

}  // namespace

TEST(SimModem, CommandStateAnswersOk) {
    struct Case {
        const char* send;
        const char* want;
    } cases[] = {
        {"ATZ\r", "\r\nOK\r\n"},
        {"AT\r\n", "\r\nOK\r\n"},
        {"at&f e0 v1\r", "\r\nOK\r\n"},
        {"  ATS0=0  \r", "\r\nOK\r\n"},
        {"hello\r", ""},
        {"\x01\x9A noise ATI\r", "\r\nOK\r\n"},
        {"\r\n", ""},
        {"ATZ", ""},  // nothing before the carriage return
    };
    Dialled d;
    int64_t t = 0;
    // Each case is sent 100 ms after the previous one. The trimmed text of each AT line is
    // recorded, noise before "AT" is skipped, and a line without "AT" gets no answer.
    for (const auto& c : cases) EXPECT_EQ(d.say(c.send, t += 100), c.want) << c.send;
    // The bare "ATZ" from the last case stayed buffered, and this carriage return completes it.
    EXPECT_EQ(d.say("\r", t += 100), "\r\nOK\r\n");  // the ATZ completed
    EXPECT_EQ(d.modem.commands(),
              (std::vector<std::string>{"ATZ", "AT", "at&f e0 v1", "ATS0=0", "ATI", "ATZ"}));
}

TEST(SimModem, DialAnswersByNumberAndFault) {
    struct Case {
        const char* send;
        SimDialFault fault;
        const char* want;
        const char* dialled;
    } cases[] = {
        {"atdt 88125550102\r", SimDialFault::None, "\r\nCONNECT 9600\r\n", "88125550102"},
        {"atdp 8-812-555-01-02\r", SimDialFault::None, "\r\nCONNECT 9600\r\n", "8-812-555-01-02"},
        {"ATD88125550102\r", SimDialFault::None, "\r\nCONNECT 9600\r\n", "88125550102"},
        {"atdt 999\r", SimDialFault::None, "\r\nNO CARRIER\r\n", "999"},
        {"atdt 88125550102\r", SimDialFault::Busy, "\r\nBUSY\r\n", "88125550102"},
        {"atdt 88125550102\r", SimDialFault::NoCarrier, "\r\nNO CARRIER\r\n", "88125550102"},
        {"atdt 88125550102\r", SimDialFault::NoAnswer, "\r\nNO ANSWER\r\n", "88125550102"},
    };
    for (const auto& c : cases) {
        Dialled d;
        d.modem.dial_fault = c.fault;
        EXPECT_EQ(d.say(c.send, 100), c.want) << c.send;
        EXPECT_EQ(d.modem.dialled(), c.dialled);
        // The call is up only when no fault is set and the modem answered CONNECT.
        const bool up = c.fault == SimDialFault::None &&
                        std::string(c.want).find("CONNECT") != std::string::npos;
        EXPECT_EQ(d.modem.call_up(), up) << c.send;
        EXPECT_EQ(d.modem.state(), up ? SimModem::State::Data : SimModem::State::Command);
    }
    // Without a number of its own the modem connects whatever is dialled.
    Dialled any(SimModemOptions{});
    EXPECT_EQ(any.say("atdt 1\r", 100), "\r\nCONNECT 9600\r\n");
}

TEST(SimModem, ConnectComesAfterTheDialDelay) {
    SimModemOptions o{kPhone};
    o.connect_ms = 2000;
    o.speed = 19200;
    Dialled d(o);
    // The dial at 1000 plus connect_ms 2000 makes the CONNECT due at 3000, which the next two
    // reads check from either side. The speed option shows in the CONNECT text.
    EXPECT_EQ(d.say("atdt 88125550102\r", 1000), "");
    EXPECT_EQ(d.modem.state(), SimModem::State::Dialling);
    EXPECT_EQ(d.out(2999), "");
    EXPECT_EQ(d.out(3000), "\r\nCONNECT 19200\r\n");
    EXPECT_TRUE(d.modem.call_up());
}

TEST(SimModem, InstrumentsAnswerOnlyThroughACall) {
    Dialled d;
    EXPECT_TRUE(d.ask(kPoll, 100).empty());
    EXPECT_TRUE(d.line.requests().empty());  // command state keeps requests from the line
    d.connect(200);
    Bytes a = d.ask(kPoll, 300);
    FrameCheck f = frchk(a.data(), a.size());
    EXPECT_EQ(f.status, FrameStatus::Good);
    EXPECT_EQ(f.command, 0x80);
    EXPECT_EQ(a.size(), 24u);
}

TEST(SimModem, EscapeWithGuardTimesThenHangUp) {
    Dialled d;
    d.connect(1000);
    // Too soon after data: the pluses are data.
    d.ask(kPoll, 1500);
    // These pluses come only 400 ms after the poll at 1500, so they count as data.
    EXPECT_EQ(d.say("+++", 1900), "");
    EXPECT_EQ(d.out(5000), "");
    EXPECT_EQ(d.modem.state(), SimModem::State::Data);
    // Guard before, three pluses, guard after: command state, the call still up.
    EXPECT_EQ(d.say("+++", 7000), "");
    EXPECT_EQ(d.out(7999), "");
    EXPECT_EQ(d.out(8000), "\r\nOK\r\n");
    EXPECT_EQ(d.modem.state(), SimModem::State::Command);
    EXPECT_TRUE(d.modem.call_up());
    // The call is still up, yet command state keeps the poll from reaching the instruments.
    EXPECT_TRUE(d.ask(kPoll, 9000).empty());
    // "ATO" goes back on line; the station hangs up with "+++" and "ATH" instead.
    EXPECT_EQ(d.say("ATO\r", 10000), "\r\nCONNECT 9600\r\n");
    EXPECT_EQ(d.ask(kPoll, 10100).size(), 24u);
    d.say("+++", 14100);
    EXPECT_EQ(d.out(15100), "\r\nOK\r\n");
    EXPECT_EQ(d.say("ATH\r\n", 19100), "\r\nOK\r\n");
    EXPECT_FALSE(d.modem.call_up());
    EXPECT_EQ(d.modem.state(), SimModem::State::Command);
    // With the call hung up, ATO has nothing to return to.
    EXPECT_EQ(d.say("ATO\r", 19200), "\r\nNO CARRIER\r\n");
    // And the line can be dialled again.
    d.connect(20000);
}

TEST(SimModem, EscapeCancelledByDataAfterThePluses) {
    Dialled d;
    d.connect(0);
    d.say("+++", 2000);
    // Data 500 ms after the pluses, before the guard after them has passed, cancels the escape.
    d.ask(kPoll, 2500);
    EXPECT_EQ(d.out(4000).size(), 0u);
    EXPECT_EQ(d.modem.state(), SimModem::State::Data);
}

TEST(SimModem, EchoFollowsTheSettingAndCommands) {
    SimModemOptions o{kPhone};
    o.echo = true;
    Dialled d(o);
    EXPECT_EQ(d.say("ATZ\r", 100), "ATZ\r\r\nOK\r\n");
    // ATE0 is still echoed because echo goes off only after the command has been handled. The ATZ
    // at 400 is not echoed for the same reason.
    EXPECT_EQ(d.say("ATE0\r", 200), "ATE0\r\r\nOK\r\n");
    EXPECT_EQ(d.say("AT\r", 300), "\r\nOK\r\n");
    EXPECT_EQ(d.say("ATZ\r", 400), "\r\nOK\r\n");  // reset: echo as configured again
    EXPECT_EQ(d.say("AT\r", 500), "AT\r\r\nOK\r\n");
}
