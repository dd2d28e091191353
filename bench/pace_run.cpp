// SPDX-License-Identifier: GPL-3.0-or-later
// The refresh period of a line of instruments, in real time: the command engine on a
// pseudo-terminal, the simulated instruments on its far end pacing their answers at the line
// speed, the engine stepped as kalvorctl steps it. Prints one JSON line: per instrument the
// readings taken and the mean time between them, and what the line itself needs per cycle
// (the line time of every request and answer plus the quiet time after each).
//
//   pace_run [--instruments 15] [--baud 19200] [--turnaround 5] [--quiet-ms 1000]
//            [--cycles 3 | --seconds S] [--noise 0.01] [--seed N] [--server rfc2217|tcp]
//
// With --server the engine reaches the pty through Debian's ser2net (RFC 2217 or raw TCP), as
// a station reaches a serial device server.
//
// Every reading taken is also compared with what the simulator sent; "foreign" counts those
// that were never sent (the answer must be 0), "of_another" those among them that another
// instrument sent (an answer that came so late that the engine had moved on).
//
// The simulated instruments answer 5 ms after a request. On a loaded machine their thread may
// be held up for longer than the quiet time, and then they no longer play instruments that
// answer in 5 ms; with --realtime their thread runs at a real-time priority (root only), as an
// instrument's firmware would.
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "comm/command_engine.h"
#include "comm/line_pace.h"
#include "comm/net_port.h"
#include "comm/pty.h"
#include "comm/tick_pace.h"
#include "model/default_type.h"
#include "sim/sim_driver.h"
#include "sim/sim_line.h"

using namespace kalvor;

namespace {

// The port as the engine sees it, with the moments of its traffic: when each request was written
// and when the first and the last byte after it were read.
struct TimedPort final : SerialPort {
    struct Exchange {
        int64_t written = 0, first = -1, last = -1;
        std::size_t bytes = 0;
    };
    std::unique_ptr<SerialPort> inner;
    std::vector<Exchange> x;
    explicit TimedPort(std::unique_ptr<SerialPort> p) : inner(std::move(p)) {}
    bool is_open() const override { return inner->is_open(); }
    std::size_t read_available(uint8_t* dest, std::size_t room) override {
        const std::size_t n = inner->read_available(dest, room);
        if (n && !x.empty()) {
            // The kernel's arrival stamp where the port has one.
            const int64_t stamp = inner->last_arrival_wall_ms();
            const int64_t t = stamp > 0 ? monotonic_ms() - std::max<int64_t>(0, wall_ms() - stamp)
                                        : monotonic_ms();
            if (x.back().first < 0) x.back().first = t;
            x.back().last = t;
            x.back().bytes += n;
        }
        return n;
    }
    void write(const uint8_t* data, std::size_t count) override {
        if (count > 1) x.push_back({monotonic_ms()});
        inner->write(data, count);
    }
    void close() override { inner->close(); }
    bool lost() const override { return inner->lost(); }
    std::string lost_text() const override { return inner->lost_text(); }
    bool network() const override { return inner->network(); }
    int64_t last_arrival_wall_ms() const override { return inner->last_arrival_wall_ms(); }
};

struct Listener : EngineListener {
    const DeviceModel* m = nullptr;
    SimDriver* drv = nullptr;
    SimLine* sim = nullptr;
    std::map<int, std::vector<int64_t>> at;  // when each instrument's readings were taken
    int cycles = 0, foreign = 0, of_another = 0, damaged = 0, gave_up = 0;
    long readings = 0;
    bool counted = false;
    // Where the time goes: when each request went out and when its reading was taken (-1: none).
    struct Exchange {
        int64_t sent = 0, decoded = -1;
    };
    std::vector<Exchange> exchanges;

    void on_event(const EngineEvent& e) override {
        if (std::holds_alternative<ev::PollCycle>(e)) ++cycles;
        if (const auto* r = std::get_if<ev::RequestSent>(&e); r && r->command == kCmdPoll)
            exchanges.push_back({monotonic_ms(), -1});
        // The engine reports a damaged answer on every step until the line clears: once a request.
        if (std::holds_alternative<ev::RequestSent>(e)) counted = false;
        if ((std::holds_alternative<ev::Damaged>(e) ||
             std::holds_alternative<ev::WrongCommand>(e)) &&
            !std::exchange(counted, true))
            ++damaged;
        if (std::holds_alternative<ev::PollGaveUp>(e)) ++gave_up;
        const auto* p = std::get_if<ev::PollDecoded>(&e);
        if (!p) return;
        at[p->slot].push_back(monotonic_ms());
        if (!exchanges.empty()) exchanges.back().decoded = at[p->slot].back();
        ++readings;
        const int n = m->types[numtip(*m, p->slot)].nsens;
        auto sent_by = [&](int address) {
            for (const SimReading& r : sim->at(address).polls) {
                bool same = static_cast<int>(r.values.size()) == n;
                for (int k = 0; same && k < n; ++k)
                    same = std::memcmp(&r.values[static_cast<std::size_t>(k)],
                                       &m->slots[p->slot].val[k + 1], 4) == 0;
                if (same) return true;
            }
            return false;
        };
        drv->locked([&] {
            if (sent_by(p->slot)) return 0;
            ++foreign;
            for (int a : sim->addresses())
                if (a != p->slot && sent_by(a)) {
                    ++of_another;
                    break;
                }
            return 0;
        });
    }
};

std::string arg_str(int argc, char** argv, const char* name, const char* def) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
    return def;
}

// ser2net in the foreground on a free port of the loopback, killed at the end.
struct Ser2netChild {
    pid_t pid = -1;
    int port = 0;
    std::string dir;

    bool start(bool telnet, const std::string& device, int baud) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        ::close(fd);
        port = ntohs(a.sin_port);
        char tmpl[] = "/tmp/pace-run-XXXXXX";
        if (!::mkdtemp(tmpl)) return false;
        dir = tmpl;
        const std::string cfg = dir + "/ser2net.yaml";
        FILE* f = std::fopen(cfg.c_str(), "w");
        if (!f) return false;
        std::fprintf(f,
                     "connection: &line\n  accepter: %s127.0.0.1,%d\n  connector: "
                     "serialdev,%s,%dn81,local\n",
                     telnet ? "telnet(rfc2217),tcp," : "tcp,", port, device.c_str(), baud);
        std::fclose(f);
        pid = ::fork();
        if (pid == 0) {
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            for (const char* p : {"/usr/sbin/ser2net", "/usr/bin/ser2net"})
                ::execl(p, p, "-n", "-d", "-c", cfg.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid > 0;
    }
    ~Ser2netChild() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
};

int arg_int(int argc, char** argv, const char* name, int def) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
    return def;
}

double arg_double(int argc, char** argv, const char* name, double def) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::atof(argv[i + 1]);
    return def;
}

}  // namespace

int main(int argc, char** argv) {
    const int n = arg_int(argc, argv, "--instruments", 15);
    const int baud = arg_int(argc, argv, "--baud", 19200);
    const int turnaround = arg_int(argc, argv, "--turnaround", 5);
    const int quiet = arg_int(argc, argv, "--quiet-ms", kQuietDefaultMs);
    const int cycles = arg_int(argc, argv, "--cycles", 3);
    const int seconds = arg_int(argc, argv, "--seconds", 0);
    const double noise = arg_double(argc, argv, "--noise", 0);
    const int speeds[] = {4800, 9600, 19200, 115200};
    int speed = -1;
    for (int i = 0; i < 4; ++i)
        if (speeds[i] == baud) speed = i;
    if (n < 1 || n > kSlots || speed < 0 || quiet < kQuietMinMs || quiet > kQuietDefaultMs) {
        std::fprintf(stderr,
                     "pace_run: 1..15 instruments, 4800/9600/19200/115200 baud, "
                     "quiet 20..1000 ms\n");
        return 2;
    }

    DeviceModel m;
    m.types[1] = default_type();
    m.ntypes = 1;
    m.obj.kvo = static_cast<uint16_t>(n);
    m.obj.speed = static_cast<uint8_t>(speed);
    for (int s = 1; s <= n; ++s) {
        m.comp[s].cells[0] = std::to_string(s);
        m.comp[s].cells[1] = "Прибор " + std::to_string(s);
        m.comp[s].cells[2] = m.types[1].name;
        m.comp[s].cells[3] = "1";
        m.slots[s].poll = 1;
    }
    nach_zap(m, 1);

    SimOptions o;
    o.baud = baud;
    o.seed = static_cast<uint64_t>(arg_int(argc, argv, "--seed", 1));
    SimLine sim(m, o);
    sim.line_faults().turnaround_ms = turnaround;
    sim.line_faults().noise = noise;
    auto pty = PtyPair::open();
    if (!pty) return std::fprintf(stderr, "pace_run: %s\n", pty.error().c_str()), 1;
    SimDriver drv(pty->master_fd(), sim);
    std::atomic<bool> quit{false};
    bool realtime = false;
    for (int i = 1; i < argc; ++i) realtime = realtime || std::strcmp(argv[i], "--realtime") == 0;
    std::thread far([&] {
        if (realtime) {
            sched_param sp{};
            sp.sched_priority = 10;
            if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp) != 0)
                std::fprintf(stderr, "pace_run: no real-time priority for the simulator\n");
        }
        drv.run(quit);
    });
    // --server rfc2217|tcp: the engine talks to the line through Debian's ser2net in front of
    // the pty, as a station reaches a serial device server.
    const std::string server = arg_str(argc, argv, "--server", "");
    Ser2netChild s2n;
    Result<std::unique_ptr<SerialPort>> port = Error{"no port"};
    if (server.empty()) {
        port = open_serial_port(1, pty->slave_path(), speed);
    } else {
        if (server != "rfc2217" && server != "tcp")
            return std::fprintf(stderr, "pace_run: --server rfc2217 or tcp\n"), 2;
        const bool telnet = server == "rfc2217";
        if (!s2n.start(telnet, pty->slave_path(), baud))
            return std::fprintf(stderr, "pace_run: ser2net did not start\n"), 1;
        NetAddress a;
        a.kind = telnet ? NetAddress::Kind::Rfc2217 : NetAddress::Kind::Tcp;
        a.host = "127.0.0.1";
        a.port = s2n.port;
        for (int i = 0; i < 100; ++i) {
            port = open_net_port(a, speed);
            if (port) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    if (!port) return std::fprintf(stderr, "pace_run: %s\n", port.error().c_str()), 1;

    Listener ui;
    ui.m = &m;
    ui.drv = &drv;
    ui.sim = &sim;
    Engine e(m, ui);
    TimedPort timed(std::move(*port));
    e.set_port(&timed);
    e.set_pace({quiet, baud});
    for (int s = 1; s <= n; ++s) e.set_panel_shown(s, panel_would_show(m, s));
    e.connect();

    // As kalvorctl steps the engine: every 100 ms, or a tenth of a shorter quiet time.
    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    for (;;) {
        e.step();
        const double used =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The first cycle starts from a quiet line; the periods are counted after it.
        if (seconds > 0 ? used >= seconds : ui.cycles > cycles) break;
        next = next_tick(next, std::chrono::steady_clock::now(),
                         std::chrono::milliseconds(e.step_ms(100)));
        std::this_thread::sleep_until(next);
    }
    quit = true;
    far.join();

    // What one cycle needs on the wire: each request and its answer, and the quiet after it.
    const int nsens = m.types[1].nsens;
    const double exchange =
        static_cast<double>((6 + 4 * nsens + 8) * 10) * 1000.0 / static_cast<double>(baud);
    const double bound_ms = n * (exchange + quiet);
    double sum = 0, lo = 1e18, hi = 0;
    int measured = 0;
    for (int s = 1; s <= n; ++s) {
        const auto& t = ui.at[s];
        if (t.size() < 2) continue;
        const double p = static_cast<double>(t.back() - t.front()) / (t.size() - 1);
        sum += p;
        lo = std::min(lo, p);
        hi = std::max(hi, p);
        ++measured;
    }
    const double mean = measured ? sum / measured : 0;
    // Every interval between two readings of one instrument: their median and 95th percentile.
    std::vector<double> gaps;
    for (int s = 1; s <= n; ++s)
        for (std::size_t i = 1; i < ui.at[s].size(); ++i)
            gaps.push_back(static_cast<double>(ui.at[s][i] - ui.at[s][i - 1]));
    std::sort(gaps.begin(), gaps.end());
    auto pct = [&](double q) {
        return gaps.empty() ? 0.0 : gaps[static_cast<std::size_t>(q * (gaps.size() - 1))];
    };
    // Each request to the next: answered (request to reading, reading to the next request) or
    // not (damaged, cut off or silent: the whole exchange is lost).
    std::vector<double> answer_ms, after_ms;
    double lost_ms = 0, total_ms = 0;
    int lost = 0;
    for (std::size_t i = 0; i + 1 < ui.exchanges.size(); ++i) {
        const auto& x = ui.exchanges[i];
        const double whole = static_cast<double>(ui.exchanges[i + 1].sent - x.sent);
        total_ms += whole;
        if (x.decoded < 0) {
            lost_ms += whole;
            ++lost;
            continue;
        }
        answer_ms.push_back(static_cast<double>(x.decoded - x.sent));
        after_ms.push_back(static_cast<double>(ui.exchanges[i + 1].sent - x.decoded));
    }
    auto median = [](std::vector<double> v) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::fprintf(stderr,
                 "pace_run: %zu requests: answered ones take %.0f ms to the reading and %.0f ms "
                 "to the next request (medians); %d unanswered take %.0f%% of the time\n",
                 ui.exchanges.size(), median(answer_ms), median(after_ms), lost,
                 total_ms > 0 ? 100 * lost_ms / total_ms : 0.0);
    // Where each exchange's time goes, from the port: request written to the first byte, first
    // to last byte, last byte to the next request; by what became of the answer. The requests
    // written and the polls sent are the same ones as long as only polls go out.
    if (timed.x.size() == ui.exchanges.size()) {
        struct Kind {
            const char* name = "";
            std::vector<double> to_first{}, span{}, to_next{}, whole{};
        };
        Kind kinds[3];
        kinds[0].name = "answered";
        kinds[1].name = "not answered, bytes came";
        kinds[2].name = "not answered, silence";
        for (std::size_t i = 0; i + 1 < timed.x.size(); ++i) {
            const auto& t = timed.x[i];
            const double next = static_cast<double>(timed.x[i + 1].written);
            Kind& k = kinds[ui.exchanges[i].decoded >= 0 ? 0 : t.first >= 0 ? 1 : 2];
            k.whole.push_back(next - static_cast<double>(t.written));
            if (t.first < 0) continue;
            k.to_first.push_back(static_cast<double>(t.first - t.written));
            k.span.push_back(static_cast<double>(t.last - t.first));
            k.to_next.push_back(next - static_cast<double>(t.last));
        }
        for (const Kind& k : kinds) {
            double sum = 0;
            for (double w : k.whole) sum += w;
            std::fprintf(stderr,
                         "pace_run: %s: %zu exchanges, %.0f%% of the time; medians: request to "
                         "first byte %.0f ms, first to last byte %.0f ms, last byte to next "
                         "request %.0f ms, whole %.0f ms (mean %.0f ms)\n",
                         k.name, k.whole.size(), total_ms > 0 ? 100 * sum / total_ms : 0.0,
                         median(k.to_first), median(k.span), median(k.to_next), median(k.whole),
                         k.whole.empty() ? 0.0 : sum / static_cast<double>(k.whole.size()));
            // The slowest tenth, each: how its time was spent.
            std::vector<std::size_t> idx;
            for (std::size_t i = 0; i + 1 < timed.x.size(); ++i)
                if (&kinds[ui.exchanges[i].decoded >= 0 ? 0 : timed.x[i].first >= 0 ? 1 : 2] == &k)
                    idx.push_back(i);
            std::sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) {
                return timed.x[a + 1].written - timed.x[a].written >
                       timed.x[b + 1].written - timed.x[b].written;
            });
            for (std::size_t j = 0; j < idx.size() && j < 5; ++j) {
                const auto& t = timed.x[idx[j]];
                std::fprintf(stderr,
                             "pace_run:   slow: %zu bytes, first byte +%lld ms, last +%lld ms, "
                             "next request +%lld ms\n",
                             t.bytes,
                             static_cast<long long>(t.first < 0 ? -1 : t.first - t.written),
                             static_cast<long long>(t.last < 0 ? -1 : t.last - t.written),
                             static_cast<long long>(timed.x[idx[j] + 1].written - t.written));
            }
        }
    }
    std::printf(
        "{\"instruments\": %d, \"baud\": %d, \"turnaround_ms\": %d, \"quiet_ms\": %d, "
        "\"noise\": %g, \"realtime\": %s, \"readings\": %ld, \"requests\": %zu, "
        "\"foreign\": %d, "
        "\"of_another\": %d, \"damaged\": %d, \"gave_up\": %d, "
        "\"server\": \"%s\", \"late_bytes\": %llu, "
        "\"refresh_ms\": {\"mean\": %.0f, \"min\": %.0f, \"max\": %.0f, \"median\": %.0f, "
        "\"p95\": %.0f}, "
        "\"bound_ms\": %.0f, \"ratio\": %.2f, \"median_ratio\": %.2f}\n",
        n, baud, turnaround, quiet, noise, realtime ? "true" : "false", ui.readings,
        ui.exchanges.size(), ui.foreign, ui.of_another, ui.damaged, ui.gave_up,
        server.empty() ? "pty" : server.c_str(), static_cast<unsigned long long>(e.late_bytes()),
        mean, measured ? lo : 0, hi, pct(0.5), pct(0.95), bound_ms,
        bound_ms > 0 ? mean / bound_ms : 0, bound_ms > 0 ? pct(0.5) / bound_ms : 0);
    return ui.foreign == 0 ? 0 : 1;
}
