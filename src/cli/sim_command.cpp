// SPDX-License-Identifier: GPL-3.0-or-later
// kalvorctl simulate: the simulated instruments of an object (and a modem in front of them
// when the object is dialled) on a pseudo-terminal, until SIGINT or SIGTERM.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_store.h"
#include "cli/commands.h"
#include "cli/json_dump.h"
#include "comm/pty.h"
#include "model/inst_clock.h"
#include "model/object_file.h"
#include "model/result.h"
#include "model/types_file.h"
#include "sim/sim_driver.h"
#include "sim/sim_line.h"
#include "sim/sim_modem.h"

namespace kalvor::cli {

namespace {

// Writes `text` as the file at `path`: a new file, or an ordinary file there already, which it
// replaces. A link, a FIFO, a device or a folder under that name is left as it is.
Status write_archive_log(const std::string& path, const std::string& text) {
    // The flags work together. O_NOFOLLOW makes a symlink fail with ELOOP. O_NONBLOCK stops a FIFO
    // with no reader from blocking: it fails with ENXIO instead. O_CREAT without O_TRUNC leaves an
    // existing file intact until its type is checked. The mode 0644 applies only to a newly
    // created file.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
        return Error{errno == ELOOP   ? "это ссылка, файл не записан"
                     : errno == ENXIO ? "не обычный файл, не записан"
                                      : "файл не открыт"};
    // The type check uses the opened descriptor, so it examines the exact file being written. A
    // non-regular file is closed here before any byte of it is cut.
    struct stat sb {};
    if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
        ::close(fd);
        return Error{"не обычный файл, не записан"};
    }
    // Truncation happens only after the type check. The loop advances over partial writes and
    // retries on EINTR. A zero or negative write ends it as a failure.
    bool ok = ::ftruncate(fd, 0) == 0;
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        ok = w > 0;
        if (ok) done += static_cast<std::size_t>(w);
    }
    // A failed close also counts as a failed write, because buffered data may only fail to reach
    // the file at close.
    if (::close(fd) != 0 || !ok) return Error{"файл не записан"};
    return {};
}

// The SIGINT and SIGTERM handler sets this flag. The main loop checks it every 10 ms and then
// stops the driver.
std::atomic<bool> g_quit{false};

void on_signal(int) {
    g_quit = true;
}

// Test controls: SIGUSR1 lets every archive grow, SIGUSR2 erases and refills them.
std::atomic<int> g_grow{0}, g_refill{0};
// Counters are used rather than flags, so three SIGUSR1 signals arriving between two polls still
// cause three grow steps. The main loop counts each one back down.
void on_grow(int) {
    ++g_grow;
}
void on_refill(int) {
    ++g_refill;
}

// The whole string must parse. An empty string fails with invalid_argument. "12a" fails the end
// check. A signed type accepts "-3", which the callers then range-check.
template <typename T>
std::optional<T> number(const std::string& s) {
    T v{};
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// The result always has at least one element. "" gives {""}, and "2,,5" gives {"2","","5"}. The
// empty parts then fail in number.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::size_t a = 0;
    for (;;) {
        std::size_t b = s.find(sep, a);
        out.push_back(s.substr(a, b - a));
        if (b == std::string::npos) return out;
        a = b + 1;
    }
}

// Fault options name their instruments as "2", "2,5" or "all" (the whole line).
struct Target {
    bool line = false;
    std::vector<int> addresses;
};

// Each comma part must be an address from 1 to kSlots. For example, "2,5" gives addresses {2,5},
// and "2,2" keeps both copies. "all" counts only as the whole string, so "all,3" is refused.
std::optional<Target> parse_target(const std::string& s) {
    Target t;
    if (s == "all") {
        t.line = true;
        return t;
    }
    for (const auto& part : split(s, ',')) {
        auto a = number<int>(part);
        if (!a || *a < 1 || *a > kSlots) return std::nullopt;
        t.addresses.push_back(*a);
    }
    return t;
}

// Each method reads one option, parses it into a target and value, and applies it. The target is
// either the line's own faults or each named instrument's faults. Only the first failure is kept.
// The caller must read error() after the last call.
class FaultOptions {
  public:
    FaultOptions(const Args& a, SimLine& line) : a_(a), line_(line) {}

    const std::string& error() const { return error_; }

    // "--opt TARGET" switches a fault on for the target.
    void list(const std::string& opt, void (*apply)(SimFaults&)) {
        if (!a_.options.count(opt)) return;
        auto t = parse_target(a_.opt(opt));
        if (!t) return fail(opt);
        each(*t, apply);
    }

    // "--opt [TARGET:]VALUE": a bare value is for the whole line.
    template <typename T>
    void valued(const std::string& opt, T lo, T hi, void (*apply)(SimFaults&, T)) {
        parse_pair<T>(opt, std::nullopt, lo, hi, apply);
    }

    // "--opt TARGET[:VALUE]": a bare target takes the value `def`.
    template <typename T>
    void targeted(const std::string& opt, T def, T lo, T hi, void (*apply)(SimFaults&, T)) {
        parse_pair<T>(opt, def, lo, hi, apply);
    }

    // "--damage TARGET:N,N,...": archive records sent damaged the first time.
    void damage() {
        if (!a_.options.count("--damage")) return;
        const std::string s = a_.opt("--damage");
        // The colon is required. "3:1,4" adds records 1 and 4 to instrument 3's damaged set. The
        // record numbers are checked before the target, but both failures give the same message.
        const std::size_t colon = s.find(':');
        if (colon == std::string::npos) return fail("--damage");
        auto t = parse_target(s.substr(0, colon));
        std::vector<int> recs;
        for (const auto& part : split(s.substr(colon + 1), ',')) {
            auto n = number<int>(part);
            if (!n || *n < 1) return fail("--damage");
            recs.push_back(*n);
        }
        if (!t) return fail("--damage");
        each(*t, [&](SimFaults& f) { f.damaged.insert(recs.begin(), recs.end()); });
    }

  private:
    // There are three forms. With a colon, as in "2:0.3", the text gives the target and the value.
    // A bare text with a default is a target: --refuse "3" means instrument 3 with value 1. A bare
    // text without a default is a value for the whole line: --noise "0.3".
    template <typename T>
    void parse_pair(const std::string& opt, std::optional<T> def, T lo, T hi,
                    void (*apply)(SimFaults&, T)) {
        if (!a_.options.count(opt)) return;
        const std::string s = a_.opt(opt);
        const std::size_t colon = s.find(':');
        std::optional<Target> t;
        std::optional<T> v;
        if (colon != std::string::npos) {
            t = parse_target(s.substr(0, colon));
            v = number<T>(s.substr(colon + 1));
        } else if (def) {
            t = parse_target(s);
            v = def;
        } else {
            t = Target{true, {}};
            v = number<T>(s);
        }
        // A bad target, a bad value or a value outside lo..hi applies nothing, not even to the
        // valid part of the target.
        if (!t || !v || *v < lo || *v > hi) return fail(opt);
        each(*t, [&](SimFaults& f) { apply(f, *v); });
    }

    template <typename F>
    void each(const Target& t, F&& apply) {
        // An address with no instrument on the line only gets a warning. The option still counts
        // as accepted and the other addresses still get the fault.
        if (t.line) apply(line_.line_faults());
        for (int addr : t.addresses) {
            if (SimInstrument* in = line_.find(addr))
                apply(in->faults);
            else
                std::cerr << "kalvorctl: прибора " << addr << " на линии нет\n";
        }
    }
    void fail(const std::string& opt) {
        // Only the first wrong option is reported, together with its raw text.
        if (error_.empty()) error_ = "неверное значение " + opt + " " + a_.opt(opt);
    }

    const Args& a_;
    SimLine& line_;
    std::string error_;
};

int line_speed(int index) {
    // The object's speed index picks the rate: index 2 gives 19200. An index outside 0..3 gives 0.
    static const int kSpeeds[] = {4800, 9600, 19200, 115200};
    return index >= 0 && index < 4 ? kSpeeds[index] : 0;
}

int simulate(const Args& a) {
    const std::string object = a.opt("--object"), types = a.opt("--types");
    if (object.empty() || types.empty()) {
        std::cerr << "kalvorctl: simulate --object FILE.dt --types FILE.tp\n";
        return 2;
    }
    DeviceModel m;
    auto rt = rdf_tip(types, m);
    if (!rt) {
        std::cerr << "kalvorctl: " << rt.error() << "\n";
        return 1;
    }
    for (const auto& w : rt->warnings) std::cerr << "kalvorctl: " << types << ": " << w << "\n";
    auto ro = rdf_cfg(object, m);
    if (!ro) {
        std::cerr << "kalvorctl: " << ro.error() << "\n";
        return 1;
    }
    for (const auto& w : ro->warnings) std::cerr << "kalvorctl: " << object << ": " << w << "\n";

    SimOptions o;
    if (a.has("--seed")) {
        // These options are parsed strictly and refused with exit code 2. For example,
        // --excursions 5 is below the 6-second minimum.
        auto s = number<uint64_t>(a.opt("--seed"));
        if (!s) return std::cerr << "kalvorctl: неверное значение --seed\n", 2;
        o.seed = *s;
    }
    if (a.has("--archive-records")) {
        auto n = number<int>(a.opt("--archive-records"));
        if (!n || *n < 0 || *n > kSimMaxRecords)
            return std::cerr << "kalvorctl: --archive-records 0.." << kSimMaxRecords << "\n", 2;
        o.archive_records = *n;
    }
    if (a.has("--period")) {
        auto n = number<int>(a.opt("--period"));
        if (!n || *n < 1) return std::cerr << "kalvorctl: неверное значение --period\n", 2;
        o.archive_period_min = *n;
    }
    if (a.has("--excursions")) {
        auto n = number<int>(a.opt("--excursions"));
        if (!n || *n < 6) return std::cerr << "kalvorctl: --excursions от 6 секунд\n", 2;
        o.excursion_s = *n;
    }
    if (a.has("--no-end-marker")) o.end_marker = false;
    o.clock = &system_clock();  // the instruments' clocks start at the PC's time
    // Without --pace, o.baud keeps its default, whatever SimOptions sets.
    if (a.has("--pace")) o.baud = line_speed(m.obj.speed);

    SimLine line(m, o);
    for (const auto& w : line.warnings()) std::cerr << "kalvorctl: " << w << "\n";

    FaultOptions f(a, line);
    f.list("--silent", [](SimFaults& x) { x.silent = true; });
    f.list("--no-archive", [](SimFaults& x) { x.no_archive = true; });
    f.list("--type-mismatch", [](SimFaults& x) { x.type_mismatch = true; });
    f.valued<double>("--noise", 0.0, 1.0, [](SimFaults& x, double v) { x.noise = v; });
    f.valued<int>("--slow", 0, 10000, [](SimFaults& x, int v) { x.slow_ms = v; });
    f.valued<int>("--pause", 0, 60000, [](SimFaults& x, int v) { x.pause_ms = v; });
    f.valued<int>("--cut", 0, 100000, [](SimFaults& x, int v) { x.cut = v; });
    f.valued<int>("--turnaround", 0, 60000, [](SimFaults& x, int v) { x.turnaround_ms = v; });
    f.valued<int>("--min-gap", 0, 60000, [](SimFaults& x, int v) { x.min_gap_ms = v; });
    f.damage();
    f.targeted<int>("--refuse", 1, 1, 255,
                    [](SimFaults& x, int v) { x.refuse = static_cast<uint8_t>(v); });
    // This check runs after every fault option is parsed. Options parsed before a wrong one have
    // already been applied, but the run stops here.
    if (!f.error().empty()) {
        std::cerr << "kalvorctl: " << f.error() << "\n";
        return 2;
    }

    std::optional<SimModem> modem;
    // A modem is placed in front when the object file has a phone number or --modem is given.
    // --phone overrides the file's number. Only one dial fault is set: --busy wins over
    // --no-carrier, which wins over --no-answer.
    if (!m.obj.phone.empty() || a.has("--modem")) {
        SimModemOptions mo;
        mo.phone = a.opt("--phone", m.obj.phone);
        mo.echo = a.has("--echo");
        modem.emplace(line, mo);
        if (a.has("--busy"))
            modem->dial_fault = SimDialFault::Busy;
        else if (a.has("--no-carrier"))
            modem->dial_fault = SimDialFault::NoCarrier;
        else if (a.has("--no-answer"))
            modem->dial_fault = SimDialFault::NoAnswer;
    }

    // --archive-log FILE: every instrument's archive as it stands at start, one line per record
    // (data folder, record number, the archive line the station makes of it): the reference a
    // harvest is compared with, taken from the instruments themselves rather than from a read.
    if (a.has("--archive-log")) {
        // Records are numbered from 1 for each instrument. Each output line carries its position
        // in that instrument's ArchiveStore lines. The log is written before the pty opens, so a
        // log that cannot be written ends the run before anything is offered on the line.
        std::string text;
        for (int addr : line.addresses()) {
            const SimInstrument& in = line.at(addr);
            ArchiveStore st;
            int number = 0;
            for (const SimRecord& r : in.archive)
                arline(st, m, addr, ++number, stamp_text(r.stamp), r.values.data(),
                       static_cast<int>(r.values.size()));
            for (std::size_t i = 0; i < st.lines.size(); ++i)
                text += m.slots[addr].data_dir.str() + '\t' + std::to_string(i + 1) + '\t' +
                        st.lines[i] + '\n';
        }
        if (auto st = write_archive_log(a.opt("--archive-log"), text); !st) {
            std::cerr << "kalvorctl: журнал архивов " << a.opt("--archive-log") << ": "
                      << st.error() << "\n";
            return 1;
        }
    }

    auto pty = PtyPair::open();
    if (!pty) {
        std::cerr << "kalvorctl: " << pty.error() << "\n";
        return 1;
    }
    // The path printed below is either the slave side or, with --link, the link's name.
    std::string path = pty->slave_path();
    if (a.has("--link")) {
        if (auto st = pty->link_to(a.opt("--link")); !st) {
            std::cerr << "kalvorctl: " << st.error() << "\n";
            return 1;
        }
        path = a.opt("--link");
    }

    std::cerr << "kalvorctl: приборы на линии:";
    for (int addr : line.addresses())
        std::cerr << " " << addr << " (" << line.at(addr).type_name << ")";
    std::cerr << "\n";
    if (modem)
        std::cerr << "kalvorctl: модем, номер "
                  << (modem->options().phone.empty() ? "любой" : modem->options().phone) << "\n";
    // Only this path goes to stdout, flushed by endl, so a script can read where to connect. Every
    // other message goes to stderr.
    std::cout << path << std::endl;

    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    auto count_option = [&](const char* name, int def) {
        // Unlike the options above, a wrong or out-of-range count here falls back silently to the
        // default: --grow -3 gives 20.
        auto n = number<int>(a.opt(name, std::to_string(def)));
        return n && *n >= 0 && *n <= kSimMaxRecords ? *n : def;
    };
    const int grow = count_option("--grow", 20), refill = count_option("--refill", 50);
    struct sigaction su {};
    su.sa_handler = on_grow;
    sigemptyset(&su.sa_mask);
    sigaction(SIGUSR1, &su, nullptr);
    // The same sigaction is reused. Only the handler changes, and the empty mask carries over to
    // SIGUSR2.
    su.sa_handler = on_refill;
    sigaction(SIGUSR2, &su, nullptr);

    // --log FILE: one JSON line per poll answer sent (wall-clock milliseconds, instrument,
    // values as kalvorctl poll prints them, whether the faults changed it on its way out).
    std::ofstream log;
    if (a.has("--log")) {
        // The file is opened in append mode, so repeated runs add to one log. The callback holds
        // log by reference, which is valid because log outlives driver.stop() in this function.
        log.open(a.opt("--log"), std::ios::app);
        if (!log) {
            std::cerr << "kalvorctl: журнал имитатора " << a.opt("--log") << " не открыт\n";
            return 1;
        }
        line.on_poll_sent = [&log](int address, const SimReading& r) {
            nlohmann::json values = nlohmann::json::array();
            for (float v : r.values) values.push_back(float_json(v));
            const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
            log << nlohmann::json{{"t_ms", wall},
                                  {"instrument", address},
                                  {"values", values},
                                  {"damaged", r.damaged}}
                       .dump()
                << std::endl;
        };
    }

    // With a modem, the driver talks to the modem, which stands in front of the line. Without one,
    // it talks to the line directly.
    SimEndpoint& end = modem ? static_cast<SimEndpoint&>(*modem) : line;
    SimDriver driver(pty->master_fd(), end);
    driver.start();
    while (!g_quit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Each pending SIGUSR1 grows every instrument's archive by `grow` records, and each
        // SIGUSR2 refills it with `refill` records. Both run inside driver.locked.
        for (; g_grow > 0; --g_grow)
            driver.locked([&] {
                for (int addr : line.addresses()) line.grow_archive(addr, grow);
            });
        for (; g_refill > 0; --g_refill)
            driver.locked([&] {
                for (int addr : line.addresses()) line.refill_archive(addr, refill);
            });
    }
    // A run ended by a signal still returns 0 after reporting the bytes received and sent.
    driver.stop();
    std::cerr << "kalvorctl: имитатор остановлен; принято байт " << driver.bytes_in()
              << ", передано " << driver.bytes_out() << "\n";
    return 0;
}

}  // namespace

int run_sim_commands(const Args& a) {
    // Any other command returns -1, just as run_report_commands does for commands other than its
    // own.
    if (a.command == "simulate") return simulate(a);
    return -1;
}

}  // namespace kalvor::cli
