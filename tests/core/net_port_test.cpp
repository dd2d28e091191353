// SPDX-License-Identifier: GPL-3.0-or-later
// Network ports: the address texts, the telnet layer of RFC 2217, and the port itself against a
// real listening socket played by the test.
#include "comm/net_port.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "comm/com_port.h"
#include "comm/line_pace.h"
#include "comm/telnet_codec.h"
#include "model/install_settings.h"

namespace kalvor {
namespace {

using namespace telnet;
using Bytes = std::vector<uint8_t>;

TEST(NetAddress, ParsesTheTwoSchemesAndRefusesMalformedTexts) {
    const struct {
        const char* text;
        bool ok;
        NetAddress::Kind kind;
        const char* host;
        int port;
    } cases[] = {
        {"tcp://10.0.0.5:4001", true, NetAddress::Kind::Tcp, "10.0.0.5", 4001},
        {"rfc2217://serial-srv.plant:2217", true, NetAddress::Kind::Rfc2217, "serial-srv.plant",
         2217},
        {"tcp://[fe80::1]:65535", true, NetAddress::Kind::Tcp, "fe80::1", 65535},
        {"tcp://10.0.0.5", false, {}, "", 0},        // no port
        {"tcp://10.0.0.5:", false, {}, "", 0},       // empty port
        {"tcp://:4001", false, {}, "", 0},           // no host
        {"tcp://10.0.0.5:0", false, {}, "", 0},      // port out of range
        {"tcp://10.0.0.5:65536", false, {}, "", 0},  // port out of range
        {"tcp://10.0.0.5:40x1", false, {}, "", 0},   // not a number
        {"tcp://fe80::1:4001", false, {}, "", 0},    // IPv6 without brackets
        {"rfc2217://h/x:4001", false, {}, "", 0},    // a path is not a host
        {"udp://10.0.0.5:4001", false, {}, "", 0},   // unknown scheme
        {"/dev/ttyS0", false, {}, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto a = parse_net_address(c.text);
        ASSERT_EQ(a.ok(), c.ok) << (a ? "" : a.error());
        if (!c.ok) {
            EXPECT_NE(a.error().find(c.text), std::string::npos) << a.error();
            continue;
        }
        EXPECT_EQ(a->kind, c.kind);
        EXPECT_EQ(a->host, c.host);
        EXPECT_EQ(a->port, c.port);
    }
    EXPECT_TRUE(is_net_device("tcp://h:1"));
    EXPECT_TRUE(is_net_device("rfc2217://h:1"));
    EXPECT_FALSE(is_net_device("/dev/ttyUSB0"));
    EXPECT_EQ(parse_net_address("tcp://[fe80::1]:7")->server(), "[fe80::1]:7");
}

// ---- the telnet layer ----

Bytes decode(TelnetCodec& c, const Bytes& in, Bytes* reply = nullptr) {
    Bytes data, r;
    c.decode(in.data(), in.size(), data, r);
    if (reply) *reply = r;
    return data;
}

Bytes port_settings(uint32_t baud) {
    return {kIac,
            kSb,
            kComPort,
            kSetBaud,
            static_cast<uint8_t>(baud >> 24),
            static_cast<uint8_t>(baud >> 16),
            static_cast<uint8_t>(baud >> 8),
            static_cast<uint8_t>(baud),
            kIac,
            kSe,
            kIac,
            kSb,
            kComPort,
            kSetDataSize,
            8,
            kIac,
            kSe,
            kIac,
            kSb,
            kComPort,
            kSetParity,
            kParityNone,
            kIac,
            kSe,
            kIac,
            kSb,
            kComPort,
            kSetStopSize,
            kStopOne,
            kIac,
            kSe};
}

TEST(TelnetCodec, AnswersTheServersNegotiationAndSendsThePortSettingsOnce) {
    const struct {
        const char* what;
        Bytes in;
        Bytes data, reply;
    } cases[] = {
        {"plain data passes", {0xAA, 0x01, 0x02}, {0xAA, 0x01, 0x02}, {}},
        {"a doubled 0xFF is one data byte", {0x10, kIac, kIac, 0x20}, {0x10, 0xFF, 0x20}, {}},
        {"echo is refused", {kIac, kWill, 1}, {}, {kIac, kDont, 1}},
        {"an unknown option asked of us is refused", {kIac, kDo, 24}, {}, {kIac, kWont, 24}},
        {"binary already offered is not offered again", {kIac, kDo, kBinary}, {}, {}},
        {"the server's go-ahead option is taken without a second DO",
         {kIac, kWill, kSuppressGoAhead},
         {},
         {}},
        {"the server agrees to the COM port option: the settings follow",
         {kIac, kDo, kComPort},
         {},
         port_settings(19200)},
        {"a NOP between data bytes is dropped", {0x01, kIac, 241, 0x02}, {0x01, 0x02}, {}},
        {"a subnegotiation is no data, 0xFF inside it neither",
         {0x01, kIac, kSb, kComPort, 107, kIac, kIac, kIac, kSe, 0x02},
         {0x01, 0x02},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TelnetCodec codec(19200);
        codec.greeting();
        Bytes reply;
        EXPECT_EQ(decode(codec, c.in, &reply), c.data);
        EXPECT_EQ(reply, c.reply);
    }
    // The settings go out once, however often the server repeats its DO.
    TelnetCodec codec(9600);
    codec.greeting();
    Bytes reply;
    decode(codec, {kIac, kDo, kComPort}, &reply);
    EXPECT_EQ(reply, port_settings(9600));
    decode(codec, {kIac, kDo, kComPort}, &reply);
    EXPECT_TRUE(reply.empty());
    EXPECT_TRUE(codec.com_port_agreed());
}

TEST(TelnetCodec, SequencesCutBetweenReadsAreCompletedAndTheSpeedConfirmed) {
    // The server's confirmation of 115200 baud, with data around it, fed one byte at a time.
    const Bytes stream = {0x55,  kIac, kIac, kIac, kSb,  kComPort, kSetBaud + kServerOffset,
                          0x00,  0x01, 0xC2, 0x00, kIac, kSe,      kIac,
                          kWill, 1,    0x66};
    TelnetCodec codec(115200);
    codec.greeting();
    Bytes data, reply;
    for (uint8_t b : stream) codec.decode(&b, 1, data, reply);
    EXPECT_EQ(data, (Bytes{0x55, 0xFF, 0x66}));
    EXPECT_EQ(reply, (Bytes{kIac, kDont, 1}));
    EXPECT_EQ(codec.confirmed_baud(), 115200);

    Bytes out;
    const Bytes frame = {0xA1, 0xFF, 0x00, 0xFF};
    TelnetCodec::encode(frame.data(), frame.size(), out);
    EXPECT_EQ(out, (Bytes{0xA1, 0xFF, 0xFF, 0x00, 0xFF, 0xFF}));
}

// ---- the port against a real socket ----

struct Listener {
    int fd = -1, port = 0;
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(fd, 1), 0);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Listener() {
        if (fd >= 0) ::close(fd);
    }
    int accept() { return ::accept(fd, nullptr, nullptr); }
    std::string url(const char* scheme) const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
    }
};

// Reads from the port until `want` bytes came or the far end's bytes are plainly not coming.
Bytes read_port(SerialPort& p, std::size_t want) {
    Bytes got;
    for (int i = 0; i < 2000 && got.size() < want && !p.lost(); ++i) {
        uint8_t buf[64];
        const std::size_t n = p.read_available(buf, sizeof buf);
        got.insert(got.end(), buf, buf + n);
        if (!n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return got;
}

Bytes read_socket(int fd, std::size_t want) {
    Bytes got;
    while (got.size() < want) {
        uint8_t buf[256];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.insert(got.end(), buf, buf + n);
    }
    return got;
}

TEST(NetPort, RawBytesCrossBothWaysAndAClosedConnectionIsLostWithTheServersName) {
    Listener srv;
    auto p = open_net_port(*parse_net_address(srv.url("tcp")), 3);
    ASSERT_TRUE(p) << p.error();
    SerialPort& port = **p;
    const int peer = srv.accept();
    ASSERT_GE(peer, 0);
    EXPECT_TRUE(port.is_open());

    // Nothing waits: the read returns at once with nothing.
    uint8_t buf[8];
    EXPECT_EQ(port.read_available(buf, sizeof buf), 0u);
    const Bytes request = {0xA1, 0x03, 0x00, 0x80, 0xFF, 0x2C};
    port.write(request.data(), request.size());
    EXPECT_EQ(read_socket(peer, request.size()), request);
    const Bytes answer = {0xAA, 0xFF, 0xFF, 0x00};
    ASSERT_EQ(::send(peer, answer.data(), answer.size(), 0), 4);
    EXPECT_EQ(read_port(port, 4), answer);
    EXPECT_TRUE(port.lost_text().empty());

    ::close(peer);
    read_port(port, 1);
    EXPECT_TRUE(port.lost());
    EXPECT_EQ(port.lost_text(),
              "Сервер 127.0.0.1:" + std::to_string(srv.port) + " разорвал соединение");
    // A lost port takes writes and reads quietly.
    port.write(request.data(), request.size());
    EXPECT_EQ(port.read_available(buf, sizeof buf), 0u);
}

TEST(NetPort, Rfc2217GreetsSetsTheSpeedWhenAgreedAndEscapesData) {
    Listener srv;
    auto p = open_net_port(*parse_net_address(srv.url("rfc2217")), 2);
    ASSERT_TRUE(p) << p.error();
    SerialPort& port = **p;
    const int peer = srv.accept();
    ASSERT_GE(peer, 0);
    const Bytes frame = {0xA2, 0xFF, 0x10};
    port.write(frame.data(), frame.size());
    const Bytes greeting = {kIac, kWill, kBinary,         kIac, kWill, kSuppressGoAhead,
                            kIac, kWill, kComPort,        kIac, kDo,   kBinary,
                            kIac, kDo,   kSuppressGoAhead};
    Bytes want = greeting;
    want.insert(want.end(), {0xA2, 0xFF, 0xFF, 0x10});
    EXPECT_EQ(read_socket(peer, want.size()), want);

    // The server agrees and sends data with a doubled 0xFF: the port answers with the settings
    // (19200 baud for speed index 2) and reads the data once.
    const Bytes from_server = {kIac, kDo, kComPort, 0xAA, kIac, kIac, 0x01};
    ASSERT_EQ(::send(peer, from_server.data(), from_server.size(), 0), 7);
    EXPECT_EQ(read_port(port, 3), (Bytes{0xAA, 0xFF, 0x01}));
    EXPECT_EQ(read_socket(peer, port_settings(19200).size()), port_settings(19200));
    ::close(peer);
}

// The kernel turns arrival stamping on for the whole system a moment after the first socket asks
// for it (and off again a moment after the last one closes); until then segments come unstamped.
// This holds a stamping connection open and waits until a segment on it comes stamped, so the
// ports opened meanwhile are stamped from their first byte.
struct StampingOn {
    Listener srv;
    int client = -1, peer = -1;
    bool on = false;
    StampingOn() {
        client = ::socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        ::setsockopt(client, SOL_SOCKET, SO_TIMESTAMP, &yes, sizeof yes);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(srv.port));
        if (::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        peer = srv.accept();
        for (int i = 0; i < 500 && !on && peer >= 0; ++i) {
            const uint8_t b = 0;
            if (::send(peer, &b, 1, 0) != 1) return;
            uint8_t got = 0;
            iovec iov{&got, 1};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timeval))];
            msghdr msg{};
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            if (::recvmsg(client, &msg, 0) != 1) return;
            on = CMSG_FIRSTHDR(&msg) != nullptr;
            if (!on) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~StampingOn() {
        if (peer >= 0) ::close(peer);
        if (client >= 0) ::close(client);
    }
};

// What the port reads carries the kernel's stamp of when it came, on both kinds of server: an
// answer read long after it came (a stopped station) is known for as old as it is.
TEST(NetPort, ReadBytesCarryTheTimeTheyCame) {
    const StampingOn stamping;
    ASSERT_TRUE(stamping.on) << "the kernel stamped no segment within 5 s";
    for (const char* scheme : {"tcp", "rfc2217"}) {
        SCOPED_TRACE(scheme);
        Listener srv;
        auto p = open_net_port(*parse_net_address(srv.url(scheme)), 2);
        ASSERT_TRUE(p) << p.error();
        SerialPort& port = **p;
        const int peer = srv.accept();
        ASSERT_GE(peer, 0);
        EXPECT_EQ(port.last_arrival_wall_ms(), 0);  // nothing read yet
        const Bytes answer = {0xAA, 0x01, 0x02};
        const int64_t before = wall_ms();
        ASSERT_EQ(::send(peer, answer.data(), answer.size(), 0), 3);
        const int64_t sent = wall_ms();
        // Read 400 ms after it came, as a station held up would read it.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        EXPECT_EQ(read_port(port, 3), answer);
        const int64_t stamp = port.last_arrival_wall_ms();
        EXPECT_GE(stamp, before - 1);
        EXPECT_LT(stamp, sent + 200);  // the stamp is of the send, not of the read
        ::close(peer);
    }
}

TEST(NetPort, OpenFailuresSayWhatHappened) {
    int closed_port = 0;
    {
        Listener gone;  // bound and closed again: nobody listens there now
        closed_port = gone.port;
    }
    const std::string refused = "tcp://127.0.0.1:" + std::to_string(closed_port);
    const struct {
        std::string device;
        std::string message;
        ErrorKind kind;
    } cases[] = {
        {refused, "Сервер 127.0.0.1:" + std::to_string(closed_port) + " отказал в соединении",
         ErrorKind::Refused},
        {"rfc2217://no-such-host.invalid:2217", "Сервер no-such-host.invalid не найден",
         ErrorKind::NotFound},
        {"tcp://10.0.0.5", "Неверный сетевой порт «tcp://10.0.0.5»", ErrorKind::BadInput},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        InstallSettings s;
        s.com[2] = c.device;
        auto p = open_com_port(s, 2, 1);
        ASSERT_FALSE(p);
        EXPECT_EQ(p.error().substr(0, c.message.size()), c.message) << p.error();
        EXPECT_EQ(p.error_kind(), c.kind) << kind_name(p.error_kind());
    }
}

}  // namespace
}  // namespace kalvor

namespace kalvor {
namespace {

TEST(NetPort, AServerThatNeverAnswersIsNamedAfterTheWait) {
    // A listener whose queue is full and that never accepts: the kernel drops further
    // connection requests, as a server that is down or cut off does.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 0), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(c);
    }
    NetAddress addr;
    addr.host = "127.0.0.1";
    addr.port = ntohs(a.sin_port);
    auto p = open_net_port(addr, 1, 300);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error(), "Сервер 127.0.0.1:" + std::to_string(addr.port) + " не отвечает");
    EXPECT_EQ(p.error_kind(), ErrorKind::NoAnswer);
    for (int c : fillers) ::close(c);
    ::close(fd);
}

}  // namespace
}  // namespace kalvor
