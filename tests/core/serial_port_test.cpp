// SPDX-License-Identifier: GPL-3.0-or-later
// The serial line over real pseudo-terminals: the station's port on the slave side, the test
// playing the far end through the master.
#include "comm/serial_port.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <thread>
#include <vector>

#include "comm/pty.h"
#include "test_util.h"

namespace kalvor {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(1);

void pause_briefly() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

PtyPair make_pair() {
    auto pair = PtyPair::open();
    if (!pair.ok()) {
        // Without pseudo-terminals none of these tests can run at all.
        std::fprintf(stderr, "cannot open a pseudo-terminal: %s\n", pair.error().c_str());
        std::abort();
    }
    return std::move(*pair);
}

std::unique_ptr<SerialPort> open_ok(int port_number, const std::string& device,
                                    int speed_index = 1) {
    auto port = open_serial_port(port_number, device, speed_index);
    EXPECT_TRUE(port.ok()) << port.error();
    return port.ok() ? std::move(*port) : nullptr;
}

// Collects what the port reads until `n` bytes have come or a second has passed.
std::vector<uint8_t> read_port(SerialPort& port, std::size_t n) {
    std::vector<uint8_t> got;
    uint8_t buf[512];
    for (auto end = Clock::now() + kPatience; got.size() < n && Clock::now() < end;) {
        std::size_t k = port.read_available(buf, sizeof buf);
        if (k == 0) pause_briefly();
        got.insert(got.end(), buf, buf + k);
    }
    return got;
}

std::vector<uint8_t> read_master(PtyPair& pair, std::size_t n) {
    std::vector<uint8_t> got;
    uint8_t buf[512];
    for (auto end = Clock::now() + kPatience; got.size() < n && Clock::now() < end;) {
        std::size_t k = pair.read_master(buf, sizeof buf);
        if (k == 0) pause_briefly();
        got.insert(got.end(), buf, buf + k);
    }
    return got;
}

// Bytes waiting in the slave's input queue, seen through the pair's own slave descriptor.
int waiting_on_slave(const PtyPair& pair) {
    int n = -1;
    ::ioctl(pair.slave_fd(), FIONREAD, &n);
    return n;
}

void wait_until_waiting(const PtyPair& pair, int n) {
    for (auto end = Clock::now() + kPatience; waiting_on_slave(pair) < n && Clock::now() < end;)
        pause_briefly();
    ASSERT_EQ(waiting_on_slave(pair), n);
}

// Leaves the slave as a freshly opened terminal would be (line editing, echo, CR/LF mapping,
// XON/XOFF, 7 bits with parity and two stop bits) plus RTS/CTS, so the test sees what opening
// the port changes and what it leaves alone.
void make_slave_cooked(const PtyPair& pair) {
    termios t{};
    ASSERT_EQ(::tcgetattr(pair.master_fd(), &t), 0);
    t.c_iflag |= ICRNL | IXON | IXOFF | BRKINT | INPCK | ISTRIP;
    t.c_oflag |= OPOST | ONLCR;
    t.c_lflag |= ICANON | ECHO | ECHOE | ISIG | IEXTEN;
    t.c_cflag = (t.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB | CRTSCTS;
    t.c_cc[VSTART] = 0x11;
    t.c_cc[VSTOP] = 0x13;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 5;
    cfsetispeed(&t, B38400);
    cfsetospeed(&t, B38400);
    ASSERT_EQ(::tcsetattr(pair.master_fd(), TCSANOW, &t), 0);
}

TEST(SerialSpeed, IndexSelectsTheLineSpeed) {
    struct Case {
        int index;
        int speed;
    };
    for (Case c :
         {Case{0, 4800}, Case{1, 9600}, Case{2, 19200}, Case{3, 115200}, Case{-1, 0}, Case{4, 0}})
        EXPECT_EQ(speed_of_index(c.index), c.speed) << "index " << c.index;
}

TEST(SerialPort, OpenSetsRaw8N1AtTheSpeedOfTheIndex) {
    struct Case {
        int index;
        speed_t baud;
    };
    for (Case c : {Case{0, B4800}, Case{1, B9600}, Case{2, B19200}, Case{3, B115200}}) {
        SCOPED_TRACE("speed index " + std::to_string(c.index));
        PtyPair pair = make_pair();
        make_slave_cooked(pair);
        auto port = open_ok(1, pair.slave_path(), c.index);
        ASSERT_TRUE(port && port->is_open());

        termios t{};
        ASSERT_EQ(::tcgetattr(pair.master_fd(), &t), 0);
        EXPECT_EQ(cfgetispeed(&t), c.baud);
        EXPECT_EQ(cfgetospeed(&t), c.baud);
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
        EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
        EXPECT_EQ(t.c_iflag & (ICRNL | IXON | IXOFF | BRKINT | INPCK | ISTRIP), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_cc[VSTART], 0);
        EXPECT_EQ(t.c_cc[VSTOP], 0);
        EXPECT_EQ(t.c_cc[VMIN], 0);
        EXPECT_EQ(t.c_cc[VTIME], 0);
        // Hardware flow control is left as the port had it.
        EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
    }
}

TEST(SerialPort, EveryByteValueCrossesUnchangedBothWays) {
    PtyPair pair = make_pair();
    make_slave_cooked(pair);
    auto port = open_ok(2, pair.slave_path());
    ASSERT_TRUE(port);
    std::vector<uint8_t> all(256);
    std::iota(all.begin(), all.end(), 0);

    ASSERT_EQ(pair.write_master(all.data(), all.size()), all.size());
    EXPECT_EQ(read_port(*port, all.size()), all);

    port->write(all.data(), all.size());
    EXPECT_EQ(read_master(pair, all.size()), all);
    // Nothing echoed back to the far end, nothing left over on either side.
    uint8_t b[16];
    EXPECT_EQ(pair.read_master(b, sizeof b), 0u);
    EXPECT_EQ(port->read_available(b, sizeof b), 0u);
}

TEST(SerialPort, ReadWithNothingWaitingReturnsZeroAtOnce) {
    PtyPair pair = make_pair();
    auto port = open_ok(1, pair.slave_path());
    ASSERT_TRUE(port);
    std::vector<uint8_t> buf(10000);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(port->read_available(buf.data(), buf.size()), 0u);
    EXPECT_FALSE(port->lost());
    EXPECT_TRUE(port->is_open());
}

TEST(SerialPort, ReadTakesAtMostRoomAndLeavesTheRestQueued) {
    PtyPair pair = make_pair();
    auto port = open_ok(1, pair.slave_path());
    ASSERT_TRUE(port);
    const uint8_t sent[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_EQ(pair.write_master(sent, sizeof sent), sizeof sent);
    wait_until_waiting(pair, 10);

    uint8_t buf[10] = {};
    struct Step {
        std::size_t expect;
        uint8_t first;
    };
    for (Step s : {Step{4, 0}, Step{4, 4}, Step{2, 8}, Step{0, 0}}) {
        std::fill(std::begin(buf), std::end(buf), 0xEE);
        ASSERT_EQ(port->read_available(buf, 4), s.expect);
        for (std::size_t i = 0; i < s.expect; ++i) EXPECT_EQ(buf[i], s.first + i);
        EXPECT_EQ(buf[s.expect], 0xEE) << "wrote past the count it returned";
    }
    EXPECT_EQ(port->read_available(buf, 0), 0u);
}

TEST(SerialPort, SecondOpenOfABusyDeviceIsRefused) {
    testutil::TempDir dir;
    PtyPair pair = make_pair();
    ASSERT_TRUE(pair.link_to(dir.file("ttyKalvor")).ok());
    auto first = open_ok(3, pair.slave_path());
    ASSERT_TRUE(first);
    // The same device under its own path and under a link name: both are the same lock.
    for (const std::string& path : {pair.slave_path(), dir.file("ttyKalvor")}) {
        SCOPED_TRACE(path);
        auto second = open_serial_port(3, path, 1);
        ASSERT_FALSE(second.ok());
        EXPECT_EQ(second.error(), "Порт COM3 занят или не существует");
        EXPECT_EQ(second.error_kind(), ErrorKind::Busy);
    }
    EXPECT_TRUE(first->is_open());

    // Closing gives the device up: the next open (as after confirming the object window) works.
    first->close();
    EXPECT_FALSE(first->is_open());
    auto again = open_ok(3, pair.slave_path());
    ASSERT_TRUE(again);
    again.reset();  // and so does destroying the port
    EXPECT_TRUE(open_ok(3, dir.file("ttyKalvor")));
}

TEST(SerialPort, AbsentDeviceIsReportedWithItsPortNumber) {
    testutil::TempDir dir;
    struct Case {
        int port;
        std::string device;
        std::string message;
    };
    for (const Case& c :
         {Case{1, dir.file("ttyS0"), "Порт COM1 занят или не существует"},
          Case{9, dir.file("ttyS8"), "Порт COM9 занят или не существует"},
          Case{9, dir.file("no-folder/ttyUSB0"), "Порт COM9 занят или не существует"}}) {
        auto port = open_serial_port(c.port, c.device, 0);
        ASSERT_FALSE(port.ok()) << c.device;
        EXPECT_EQ(port.error(), c.message);
        // The same text as a busy port; the kind tells a missing device apart.
        EXPECT_EQ(port.error_kind(), ErrorKind::NotFound) << kind_name(port.error_kind());
    }
}

TEST(SerialPort, DeviceThatIsNotATerminalFailsGetCommState) {
    testutil::TempDir dir;
    testutil::spit(dir.file("not-a-tty"), {1, 2, 3});
    for (const std::string& device : {dir.file("not-a-tty"), std::string("/dev/null")}) {
        SCOPED_TRACE(device);
        // Twice: the failed open must have closed the device and dropped its lock, or the
        // second attempt would be refused as busy.
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto port = open_serial_port(4, device, 1);
            ASSERT_FALSE(port.ok());
            EXPECT_EQ(port.error(), "ERROR 25: GetCommState");  // ENOTTY
            EXPECT_EQ(port.error_kind(), ErrorKind::Io);
        }
    }
    EXPECT_EQ(testutil::slurp(dir.file("not-a-tty")), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(SerialPort, UnknownSpeedIndexFailsSetCommStateAndClosesThePort) {
    PtyPair pair = make_pair();
    for (int index : {-1, 4, 99}) {
        auto port = open_serial_port(5, pair.slave_path(), index);
        ASSERT_FALSE(port.ok()) << "index " << index;
        EXPECT_EQ(port.error(), "ERROR 22: SetCommState");  // EINVAL
        EXPECT_EQ(port.error_kind(), ErrorKind::BadInput);
    }
    // Closed and unlocked: a correct speed opens it.
    EXPECT_TRUE(open_ok(5, pair.slave_path(), 2));
}

TEST(SerialPort, ClosedPortReadsNothingAndDropsWrites) {
    PtyPair pair = make_pair();
    auto port = open_ok(1, pair.slave_path());
    ASSERT_TRUE(port);
    port->close();
    port->close();  // closing twice is harmless
    EXPECT_FALSE(port->is_open());

    const uint8_t msg[3] = {0xA1, 0x02, 0x03};
    ASSERT_EQ(pair.write_master(msg, sizeof msg), sizeof msg);
    wait_until_waiting(pair, 3);
    uint8_t buf[8];
    EXPECT_EQ(port->read_available(buf, sizeof buf), 0u);
    port->write(msg, sizeof msg);
    EXPECT_EQ(pair.read_master(buf, sizeof buf), 0u);
    EXPECT_FALSE(port->lost());
}

TEST(SerialPort, FarEndHangingUpMarksThePortLost) {
    struct Case {
        const char* name;
        bool bytes_waiting;  // the far end wrote something before it went away
    };
    for (Case c : {Case{"idle line", false}, Case{"bytes waiting", true}}) {
        SCOPED_TRACE(c.name);
        PtyPair pair = make_pair();
        auto port = open_ok(1, pair.slave_path());
        ASSERT_TRUE(port);
        if (c.bytes_waiting) {
            const uint8_t msg[2] = {0xAA, 0x55};
            pair.write_master(msg, sizeof msg);
            wait_until_waiting(pair, 2);
        }
        EXPECT_FALSE(port->lost());
        pair.close();

        uint8_t buf[64];
        for (auto end = Clock::now() + kPatience; !port->lost() && Clock::now() < end;)
            EXPECT_EQ(port->read_available(buf, sizeof buf), 0u);
        EXPECT_TRUE(port->lost());
        EXPECT_EQ(port->read_available(buf, sizeof buf), 0u);
        port->write(buf, 4);           // goes nowhere, and does not fail
        EXPECT_TRUE(port->is_open());  // the caller closes it
        port->close();
        EXPECT_FALSE(port->is_open());
    }
}

TEST(SerialPort, WriteToAHungUpLineMarksThePortLost) {
    PtyPair pair = make_pair();
    auto port = open_ok(1, pair.slave_path());
    ASSERT_TRUE(port);
    pair.close();
    const uint8_t msg[1] = {0xA1};
    port->write(msg, sizeof msg);
    EXPECT_TRUE(port->lost());
}

TEST(PtyPair, MasterStaysUsableWhileTheStationReopensItsPort) {
    PtyPair pair = make_pair();
    ASSERT_TRUE(pair.is_open());
    EXPECT_EQ(pair.slave_path().rfind("/dev/pts/", 0), 0u) << pair.slave_path();
    uint8_t buf[16];
    // Nobody has the slave yet: the master reads nothing rather than failing.
    EXPECT_EQ(pair.read_master(buf, sizeof buf), 0u);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto port = open_ok(1, pair.slave_path());
        ASSERT_TRUE(port);
        const uint8_t msg[2] = {0xA0, static_cast<uint8_t>(round)};
        port->write(msg, sizeof msg);
        EXPECT_EQ(read_master(pair, 2), std::vector<uint8_t>(msg, msg + 2));
        ASSERT_EQ(pair.write_master(msg, sizeof msg), 2u);
        EXPECT_EQ(read_port(*port, 2), std::vector<uint8_t>(msg, msg + 2));
        port.reset();
        EXPECT_EQ(pair.read_master(buf, sizeof buf), 0u);
    }
}

TEST(PtyPair, WriteMasterStopsWhenTheQueueIsFull) {
    PtyPair pair = make_pair();
    std::vector<uint8_t> big(1 << 20, 0x5A);
    std::size_t taken = pair.write_master(big.data(), big.size());
    EXPECT_GT(taken, 0u);
    EXPECT_LT(taken, big.size());  // returned instead of waiting for a reader
}

TEST(PtyPair, LinkNamesTheSlaveAndGoesAwayWithThePair) {
    testutil::TempDir dir;
    const std::string link = dir.file("ttyKalvor");
    namespace fs = std::filesystem;
    {
        PtyPair pair = make_pair();
        ASSERT_TRUE(pair.link_to(link).ok());
        EXPECT_EQ(pair.link_path(), link);
        EXPECT_EQ(fs::read_symlink(link), pair.slave_path());
        auto port = open_ok(7, link);
        ASSERT_TRUE(port);
        const uint8_t msg[1] = {0x42};
        pair.write_master(msg, 1);
        EXPECT_EQ(read_port(*port, 1), std::vector<uint8_t>{0x42});
    }
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(link)));
}

TEST(PtyPair, LinkReplacesAnOldLinkButNothingElse) {
    testutil::TempDir dir;
    namespace fs = std::filesystem;
    const std::string link = dir.file("ttyKalvor");
    const std::string file = dir.file("notes.txt");
    fs::create_symlink("/dev/pts/stale", link);
    testutil::spit(file, {'k', 'e', 'e', 'p'});

    PtyPair a = make_pair();
    ASSERT_TRUE(a.link_to(link).ok());
    EXPECT_EQ(fs::read_symlink(link), a.slave_path());

    // A second pair takes the name over; the first must then leave it alone when it closes.
    PtyPair b = make_pair();
    ASSERT_TRUE(b.link_to(link).ok());
    EXPECT_EQ(fs::read_symlink(link), b.slave_path());
    a.close();
    EXPECT_EQ(fs::read_symlink(link), b.slave_path());

    // Moving the link of a pair removes its old name.
    const std::string moved = dir.file("ttyOther");
    ASSERT_TRUE(b.link_to(moved).ok());
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(fs::read_symlink(moved), b.slave_path());

    auto refused = b.link_to(file);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("not a symbolic link"), std::string::npos);
    EXPECT_EQ(testutil::slurp(file), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(b.link_path(), moved);
    // No temporary names left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(PtyPair, MovedPairKeepsItsEndsAndLink) {
    testutil::TempDir dir;
    PtyPair a = make_pair();
    ASSERT_TRUE(a.link_to(dir.file("tty")).ok());
    const int master = a.master_fd();
    PtyPair b = std::move(a);
    EXPECT_FALSE(a.is_open());
    EXPECT_EQ(b.master_fd(), master);
    EXPECT_EQ(b.link_path(), dir.file("tty"));
    a.close();  // the moved-from pair owns nothing
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("tty")));
    auto port = open_ok(1, dir.file("tty"));
    ASSERT_TRUE(port);
    const uint8_t msg[1] = {7};
    port->write(msg, 1);
    EXPECT_EQ(read_master(b, 1), std::vector<uint8_t>{7});
}

}  // namespace
}  // namespace kalvor
