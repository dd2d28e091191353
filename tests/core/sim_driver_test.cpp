// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator served on a real pseudo-terminal: by the driver in a thread, and by
// `kalvorctl simulate` as a process, with the test on the station's end of the line.
#include "sim/sim_driver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "archive/archive_store.h"
#include "comm/frame.h"
#include "comm/pty.h"
#include "sim/demo_files.h"
#include "sim/sim_line.h"
#include "sim/sim_modem.h"
#include "test_util.h"

using namespace kalvor;
using Bytes = std::vector<uint8_t>;

extern char** environ;

namespace {

DeviceModel demo() {
    DeviceModel m;
    make_demo_types(m);
    make_demo_object(m);
    return m;
}

// The station's end of the line: the slave device opened as a port would be.
class StationEnd {
  public:
    explicit StationEnd(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
    ~StationEnd() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    void send(const Bytes& b) { ASSERT_EQ(::write(fd_, b.data(), b.size()), ssize_t(b.size())); }
    void send(const std::string& s) { send(Bytes(s.begin(), s.end())); }
    // Reads until `n` bytes have come, or gives up after a generous while.
    Bytes receive(std::size_t n) {
        Bytes got;
        for (int waited = 0; got.size() < n && waited < 5000; waited += 10) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0) continue;
            uint8_t buf[512];
            ssize_t r = ::read(fd_, buf, std::min(sizeof buf, n - got.size()));
            if (r > 0) got.insert(got.end(), buf, buf + r);
        }
        return got;
    }
    // Reads until the line has been silent for `quiet_ms`.
    Bytes receive_until_quiet(int quiet_ms) {
        Bytes got;
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, quiet_ms) <= 0) return got;
            uint8_t buf[4096];
            ssize_t r = ::read(fd_, buf, sizeof buf);
            if (r <= 0) return got;
            got.insert(got.end(), buf, buf + r);
        }
    }
    std::string receive_text(std::size_t n) {
        Bytes b = receive(n);
        return std::string(b.begin(), b.end());
    }

  private:
    int fd_;
};

Bytes poll_req(int addr, int nsens) {
    return build_request(addr, 0x80, {static_cast<uint8_t>(4 * nsens + 1)});
}

std::vector<float> values_of(const Bytes& answer) {
    FrameCheck f = frchk(answer.data(), answer.size());
    EXPECT_EQ(f.status, FrameStatus::Good);
    std::vector<float> v;
    for (std::size_t k = 1; f.status == FrameStatus::Good && k + 4 <= f.length; k += 4)
        v.push_back(get_f32(f.data + k));
    return v;
}

}  // namespace

TEST(SimDriver, ServesInstrumentsOnAPseudoTerminal) {
    auto pty = PtyPair::open();
    ASSERT_TRUE(pty) << pty.error();
    SimOptions o;
    o.start_ms = sim_now_ms();
    SimLine line(demo(), o);
    SimDriver driver(pty->master_fd(), line);
    driver.start();
    StationEnd st(pty->slave_path());
    ASSERT_TRUE(st.ok());

    st.send(poll_req(1, 4));
    Bytes a = st.receive(24);
    ASSERT_EQ(a.size(), 24u);
    // The station got exactly what the simulator says it sent.
    std::vector<float> sent = driver.locked([&] { return line.at(1).last_poll()->values; });
    EXPECT_EQ(values_of(a), sent);

    // Faults switch at run time: a silent instrument 1, then instrument 2 answers alone.
    driver.locked([&] { line.at(1).faults.silent = true; });
    st.send(poll_req(1, 4));
    st.send(poll_req(2, 2));
    Bytes b = st.receive(16);
    EXPECT_EQ(values_of(b), driver.locked([&] { return line.at(2).last_poll()->values; }));
    driver.locked([&] {
        ASSERT_EQ(line.requests().size(), 3u);
        EXPECT_FALSE(line.requests()[1].answered);
    });
    driver.stop();
    EXPECT_EQ(driver.bytes_in(), 18u);
    EXPECT_EQ(driver.bytes_out(), 40u);
}

TEST(SimDriver, ModemDialogueOnAPseudoTerminal) {
    auto pty = PtyPair::open();
    ASSERT_TRUE(pty) << pty.error();
    SimLine line(demo());
    SimModem modem(line, SimModemOptions{"555"});
    SimDriver driver(pty->master_fd(), modem);
    driver.start();
    StationEnd st(pty->slave_path());
    ASSERT_TRUE(st.ok());
    st.send("ATZ\r");
    EXPECT_EQ(st.receive_text(6), "\r\nOK\r\n");
    st.send("atdt 555\r");
    EXPECT_EQ(st.receive_text(16), "\r\nCONNECT 9600\r\n");
    st.send(poll_req(3, 2));
    EXPECT_EQ(st.receive(16).size(), 16u);
}

// kalvorctl simulate as the demo and the end-to-end tests run it.
class SimulateCommand : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(write_demo_files(dir.path())); }
    void TearDown() override {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (out >= 0) ::close(out);
    }

    // Starts the simulator and returns the line it printed.
    std::string start(std::vector<std::string> extra) {
        std::vector<std::string> args = {KALVORCTL_PATH, "simulate",
                                         "--object",     dir.file(kDemoObjectFile),
                                         "--types",      dir.file(kDemoTypesFile)};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& s : args) argv.push_back(s.data());
        argv.push_back(nullptr);
        int p[2];
        EXPECT_EQ(::pipe(p), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, p[1], 1);
        posix_spawn_file_actions_addclose(&fa, p[0]);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        EXPECT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        ::close(p[1]);
        out = p[0];
        std::string line;
        char c;
        while (::read(out, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }

    int stop() {
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    testutil::TempDir dir;
    pid_t pid = -1;
    int out = -1;
};

TEST_F(SimulateCommand, PrintsTheDeviceAndServesUntilTerminated) {
    const std::string path = start({"--silent", "2", "--refuse", "3:7"});
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    {
        StationEnd st(path);
        ASSERT_TRUE(st.ok());
        st.send(poll_req(2, 2));  // silent
        st.send(build_request(3, 0xA0, {24, 0, 0, 0, 0xE7, 0xFF}));
        Bytes ack = st.receive(8);
        FrameCheck f = frchk(ack.data(), ack.size());
        ASSERT_EQ(f.status, FrameStatus::Good);
        EXPECT_EQ(f.command, 0xA0);
        EXPECT_EQ(f.data[0], 7);
        st.send(poll_req(1, 4));
        EXPECT_EQ(values_of(st.receive(24)).size(), 4u);
    }
    EXPECT_EQ(stop(), 0);
}

TEST_F(SimulateCommand, LinkAndModem) {
    const std::string link = dir.file("ttyKALVOR");
    EXPECT_EQ(start({"--link", link, "--modem", "--busy"}), link);
    struct stat sb {};
    ASSERT_EQ(::lstat(link.c_str(), &sb), 0);
    EXPECT_TRUE(S_ISLNK(sb.st_mode));
    {
        StationEnd st(link);
        ASSERT_TRUE(st.ok());
        st.send("ATZ\r");
        EXPECT_EQ(st.receive_text(6), "\r\nOK\r\n");
        st.send("atdp 123\r");
        EXPECT_EQ(st.receive_text(8), "\r\nBUSY\r\n");
    }
    EXPECT_EQ(stop(), 0);
    EXPECT_NE(::lstat(link.c_str(), &sb), 0);  // the link goes with the simulator
}

TEST_F(SimulateCommand, RefusesBadOptions) {
    struct Case {
        std::vector<std::string> args;
    } cases[] = {{{"--noise", "2"}},
                 {{"--slow", "x:5"}},
                 {{"--damage", "1"}},
                 {{"--archive-records", "-1"}}};
    for (const auto& c : cases) {
        start(c.args);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        ::close(out);
        out = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << c.args[0];
    }
}

// The station stops a stream by sending a byte. What the terminal already holds was on the line
// and comes, but nothing of the stream the driver still held: the read ends within the terminal's
// queue, never with records from further along; the next request is answered from its record.
TEST(SimDriver, StreamStopsWhereTheStationStoppedIt) {
    auto pty = PtyPair::open();
    ASSERT_TRUE(pty) << pty.error();
    SimOptions o;
    o.start_ms = sim_now_ms();
    o.archive_records = 10000;  // 240 000 bytes of instrument 1's four-value records
    SimLine line(demo(), o);
    SimDriver driver(pty->master_fd(), line);
    driver.start();
    StationEnd st(pty->slave_path());
    ASSERT_TRUE(st.ok());
    const std::size_t R = 24;
    const auto record = [&](int n) {
        return driver.locked(
            [&] { return sim_record_bytes(static_cast<uint16_t>(n), line.at(1).archive[n - 1]); });
    };

    st.send(build_request(1, 0x40, {1, 0}, 3));
    // Unpaced, the whole stream is due at once; the station reads none of it for a while, so
    // the terminal fills and the driver holds the rest.
    ::usleep(300 * 1000);
    st.send(Bytes{record(1)[0]});
    ::usleep(300 * 1000);
    const Bytes got = st.receive_until_quiet(500);
    ASSERT_GE(got.size(), R);
    EXPECT_LT(got.size(), 64 * 1024u) << "the stream went on after the station stopped it";
    for (std::size_t i = 0; i + R <= got.size(); i += R)
        ASSERT_EQ(Bytes(got.begin() + i, got.begin() + i + R), record(1 + int(i / R))) << i;

    st.send(build_request(1, 0x40, {0x88, 0x13}, 3));  // from record 5000
    const Bytes again = st.receive(2 * R);
    ASSERT_EQ(again.size(), 2 * R);
    EXPECT_EQ(Bytes(again.begin(), again.begin() + R), record(5000));
    EXPECT_EQ(Bytes(again.begin() + R, again.end()), record(5001));
}

// --archive-log: each instrument's archive as the station's files hold it, one line a record, the
// same lines the station makes of the records it reads from that simulator. An ordinary file is
// replaced; a link or a FIFO under the name is refused and left as it is.
TEST_F(SimulateCommand, ArchiveLogHoldsTheLinesTheStationMakesOfTheRecords) {
    const std::string log = dir.file("arch.txt");
    testutil::spit(log, {'o', 'l', 'd', '\n'});
    const std::string path = start({"--archive-records", "3", "--archive-log", log});
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    std::vector<std::string> lines;
    {
        std::ifstream f(log);
        for (std::string l; std::getline(f, l);) lines.push_back(l);
    }
    const DeviceModel m = demo();
    ASSERT_EQ(lines.size(), 3u * m.obj.kvo);
    {
        StationEnd st(path);
        ASSERT_TRUE(st.ok());
        st.send(build_request(1, 0x40, {1, 0}, 3));
        const Bytes got = st.receive(3 * 24);
        ASSERT_EQ(got.size(), 3 * 24u);
        ArchiveStore store;
        for (int n = 1; n <= 3; ++n) {
            const uint8_t* rec = got.data() + 24 * (n - 1);
            float v[4];
            for (int k = 0; k < 4; ++k) v[k] = get_f32(rec + 6 + 4 * k);
            arline(store, m, 1, n, stamp_text(InstStamp{rec[2], get_u24(rec + 3)}), v, 4);
            EXPECT_EQ(
                lines[static_cast<std::size_t>(n - 1)],
                m.slots[1].data_dir.str() + "\t" + std::to_string(n) + "\t" + store.lines.back());
        }
    }
    EXPECT_EQ(stop(), 0);

    const std::string target = dir.file("not-ours.txt");
    testutil::spit(target, {'k', 'e', 'e', 'p'});
    ASSERT_EQ(::symlink(target.c_str(), dir.file("link.txt").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
    for (const char* name : {"link.txt", "fifo"}) {
        SCOPED_TRACE(name);
        start({"--archive-log", dir.file(name)});
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        ::close(out);
        out = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    }
    EXPECT_EQ(testutil::slurp(target), (Bytes{'k', 'e', 'e', 'p'}));
}
