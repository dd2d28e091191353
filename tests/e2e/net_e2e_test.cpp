// SPDX-License-Identifier: GPL-3.0-or-later
// The line through a real serial device server: Debian's ser2net serves the simulated
// instruments' pseudo-terminal over raw TCP and over RFC 2217, and the engine talks to it
// through the network port.
#include <termios.h>

#include "comm/net_port.h"
#include "e2e_fixture.h"
#include "ser2net_fixture.h"

// Skips the test when ser2net is not installed.
#define KALVOR_NEED_SER2NET() \
    if (e2e::ser2net_path().empty()) GTEST_SKIP() << e2e::kNoSer2net

using namespace kalvor;
using e2e::bits;
using e2e::Line;
using e2e::Ser2net;

namespace {

// Puts the engine of `l` on the server instead of the local pty.
void use_server(Line& l, const std::string& url, int speed_index) {
    l.tick_ms = 25;
    l.engine->set_port(nullptr);
    l.port->close();
    auto address = parse_net_address(url);
    ASSERT_TRUE(address) << address.error();
    auto p = open_net_port(*address, speed_index);
    ASSERT_TRUE(p) << p.error();
    l.port = std::move(*p);
    l.engine->set_port(l.port.get());
}

// Every decoded poll carries exactly the values the simulator sent.
void check_values(Line& l, std::vector<std::string>& mismatches) {
    l.ui.on_poll = [&](int s) {
        const std::vector<float> sent = l.last_sent(s);
        const auto& got = l.ui.decoded.back().values;
        bool same = sent.size() == got.size();
        for (std::size_t k = 0; same && k < sent.size(); ++k) same = bits(sent[k]) == bits(got[k]);
        if (!same) mismatches.push_back("instrument " + std::to_string(s));
    };
}

struct AccepterCase {
    const char* name;
    Ser2net::Accepter kind;
};
const AccepterCase kAccepters[] = {{"raw TCP", Ser2net::Accepter::Raw},
                                   {"RFC 2217", Ser2net::Accepter::Rfc2217}};

}  // namespace

TEST(NetE2E, PollsThroughTheServerTakeExactlyWhatWasSent) {
    KALVOR_NEED_SER2NET();
    for (const auto& c : kAccepters) {
        SCOPED_TRACE(c.name);
        Line l;
        Ser2net server(c.kind, l.pty->slave_path());
        ASSERT_TRUE(server.start()) << server.log();
        use_server(l, server.url(), 3);
        std::vector<std::string> mismatches;
        check_values(l, mismatches);
        l.engine->connect();
        ASSERT_TRUE(l.run_cycles(2));
        EXPECT_TRUE(mismatches.empty()) << mismatches.front();
        int per_slot[5] = {};
        for (const auto& d : l.ui.decoded) ++per_slot[d.slot];
        EXPECT_GE(per_slot[1], 1);
        EXPECT_GE(per_slot[2], 1);
        EXPECT_GE(per_slot[3], 1);
        EXPECT_EQ(per_slot[4], 0);  // the silent one
        // A settings read carries a block long enough to hold bytes 0xFF, doubled over telnet.
        l.engine->post(1, kCmdSettingsRead);
        ASSERT_TRUE(l.run([&] { return l.ui.settings == 1; }));
    }
}

TEST(NetE2E, Rfc2217SetsTheObjectsSpeedOnTheServersPort) {
    KALVOR_NEED_SER2NET();
    const struct {
        int index;
        speed_t want;
    } cases[] = {{1, B9600}, {2, B19200}, {3, B115200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        Line l;
        // The server opens its port at 4800 baud, 7 data bits, even parity, 2 stop bits.
        Ser2net server(Ser2net::Accepter::Rfc2217, l.pty->slave_path(), "4800e72");
        ASSERT_TRUE(server.start()) << server.log();
        use_server(l, server.url(), c.index);
        l.engine->connect();
        ASSERT_TRUE(l.run([&] { return !l.ui.decoded.empty(); }));
        // The pair's own slave descriptor shares the terminal settings ser2net made.
        termios t{};
        ASSERT_EQ(::tcgetattr(l.pty->slave_fd(), &t), 0);
        EXPECT_EQ(cfgetospeed(&t), c.want);
        EXPECT_EQ(cfgetispeed(&t), c.want);
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
    }
    // A raw accepter leaves the port as the server's configuration says.
    Line l;
    Ser2net server(Ser2net::Accepter::Raw, l.pty->slave_path(), "4800n81");
    ASSERT_TRUE(server.start()) << server.log();
    use_server(l, server.url(), 3);
    l.engine->connect();
    ASSERT_TRUE(l.run([&] { return !l.ui.decoded.empty(); }));
    termios t{};
    ASSERT_EQ(::tcgetattr(l.pty->slave_fd(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B4800));
}

TEST(NetE2E, ServerKilledMidPollIsReportedAndPollingResumesAfterReconnect) {
    KALVOR_NEED_SER2NET();
    for (const auto& c : kAccepters) {
        SCOPED_TRACE(c.name);
        Line l;
        Ser2net server(c.kind, l.pty->slave_path());
        ASSERT_TRUE(server.start()) << server.log();
        use_server(l, server.url(), 3);
        l.engine->connect();
        ASSERT_TRUE(l.run_cycles(1));

        // Killed while the engine polls: the loss is told once, with the server's address.
        server.stop();
        std::optional<std::string> lost;
        ASSERT_TRUE(l.run([&] {
            for (const auto& e : l.ui.told)
                if (std::holds_alternative<ev::PortLost>(e)) lost = operator_text(e).status;
            return lost.has_value();
        }));
        EXPECT_EQ(*lost,
                  "Сервер 127.0.0.1:" + std::to_string(server.port()) + " разорвал соединение");
        // The engine keeps ticking; reopening while the server is down is refused clearly.
        for (int i = 0; i < 20; ++i) l.engine->step();
        auto refused = open_net_port(*parse_net_address(server.url()), 3);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(),
                  "Сервер 127.0.0.1:" + std::to_string(server.port()) + " отказал в соединении");

        // Started again and reconnected ("Соединение"): polls are decoded again.
        ASSERT_TRUE(server.start()) << server.log();
        use_server(l, server.url(), 3);
        l.engine->disconnect();
        l.engine->connect();
        const std::size_t before = l.ui.decoded.size();
        std::vector<std::string> mismatches;
        check_values(l, mismatches);
        ASSERT_TRUE(l.run([&] { return l.ui.decoded.size() >= before + 3; }));
        EXPECT_TRUE(mismatches.empty());
    }
}
