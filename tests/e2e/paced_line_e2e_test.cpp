// SPDX-License-Identifier: GPL-3.0-or-later
// A paced line ([line] quiet_ms) end to end: the engine on a real pseudo-terminal, the simulated
// instruments on its far end pacing their answers at the line speed. Engine and simulator share
// one clock that the test moves a millisecond at a time, and every byte is seen across the pty
// before the clock moves on, so what the engine does depends on the line alone, never on how
// fast a loaded machine runs the test.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <set>

#include "comm/line_health.h"
#include "comm/line_health_table.h"
#include "e2e_fixture.h"

using namespace kalvor;
using e2e::bits;
using e2e::Front;

namespace {

// The station's port, counting what crosses it.
class CountingPort : public SerialPort {
  public:
    explicit CountingPort(std::unique_ptr<SerialPort> p) : p_(std::move(p)) {}
    bool is_open() const override { return p_->is_open(); }
    std::size_t read_available(uint8_t* dest, std::size_t room) override {
        const std::size_t n = p_->read_available(dest, room);
        read += n;
        return n;
    }
    void write(const uint8_t* data, std::size_t count) override {
        p_->write(data, count);
        written += count;
    }
    void close() override { p_->close(); }
    std::size_t read = 0, written = 0;

  private:
    std::unique_ptr<SerialPort> p_;
};

struct FixedClock : Clock {
    CivilTime now() const override { return {2024, 3, 1, 10, 5, 0}; }
};

// The demo's four instruments at 19200 baud, each answering 5 ms after a request.
struct PacedLine {
    DeviceModel m;
    Front ui;
    FixedClock clock;
    int64_t now = 0;
    std::unique_ptr<SimLine> sim;
    std::unique_ptr<PtyPair> pty;
    std::unique_ptr<CountingPort> port;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<LineHealth> health;
    std::size_t fed = 0, answered = 0;  // bytes moved station → simulator, simulator → station
    int64_t next_step = 0;

    explicit PacedLine(int quiet_ms) {
        make_demo_types(m);
        make_demo_object(m);
        m.obj.speed = 2;  // 19200
        nach_zap(m, 1);
        ui.m = &m;
        SimOptions o;
        o.start_ms = 0;
        o.baud = 19200;
        sim = std::make_unique<SimLine>(m, o);
        sim->line_faults().turnaround_ms = 5;
        auto p = PtyPair::open();
        EXPECT_TRUE(p) << p.error();
        pty = std::make_unique<PtyPair>(std::move(*p));
        ::fcntl(pty->master_fd(), F_SETFL, ::fcntl(pty->master_fd(), F_GETFL) | O_NONBLOCK);
        auto sp = open_serial_port(1, pty->slave_path(), m.obj.speed);
        EXPECT_TRUE(sp) << sp.error();
        port = std::make_unique<CountingPort>(std::move(*sp));
        engine = std::make_unique<Engine>(m, ui, clock);
        engine->set_port(port.get());
        engine->set_pace({quiet_ms, 19200});
        engine->set_monotonic([this] { return now; });
        health = std::make_unique<LineHealth>(clock, [this] { return now; });
        ui.also = health.get();
        for (int s = 1; s <= kSlots; ++s) engine->set_panel_shown(s, panel_would_show(m, s));
        engine->connect();
    }

    // Waits (in real time, without moving the line's clock) until `ready`; false only when a
    // byte never arrived within a minute.
    static bool wait(const std::function<bool()>& ready) {
        for (int i = 0; i < 60000; ++i) {
            if (ready()) return true;
            ::usleep(1000);
        }
        return false;
    }
    std::size_t waiting(int fd) {
        int n = 0;
        ::ioctl(fd, FIONREAD, &n);
        return static_cast<std::size_t>(n);
    }

    // One millisecond of the line.
    bool step() {
        ++now;
        // The engine steps as its front end would: every 100 ms on the default line, a tenth of
        // the quiet time on a paced one.
        if (now >= next_step) {
            engine->step();
            next_step = now + engine->step_ms(100);
        }
        if (port->written > fed) {
            const std::size_t want = port->written - fed;
            std::vector<uint8_t> buf(want);
            std::size_t got = 0;
            const bool ok = wait([&] {
                const ssize_t n = ::read(pty->master_fd(), buf.data() + got, want - got);
                if (n > 0) got += static_cast<std::size_t>(n);
                return got == want;
            });
            if (!ok) return false;
            sim->feed(buf.data(), got, now);
            fed += got;
        }
        const std::vector<uint8_t> out = sim->take_output(now);
        if (!out.empty()) {
            if (::write(pty->master_fd(), out.data(), out.size()) !=
                static_cast<ssize_t>(out.size()))
                return false;
            answered += out.size();
            // The engine sees the bytes at its next step, all of them.
            return wait([&] { return waiting(pty->slave_fd()) == answered - port->read; });
        }
        return true;
    }
    // Runs the line until `done`, at most `limit_ms` of it.
    bool run(const std::function<bool()>& done, int64_t limit_ms) {
        for (const int64_t end = now + limit_ms; now < end;) {
            if (!step()) return false;
            if (done()) return true;
        }
        return false;
    }
};

}  // namespace

TEST(PacedLineE2E, SlowInstrumentIsShownNotAnsweringWhileTheOthersAreRefreshed) {
    struct Case {
        int quiet_ms;
        bool slow_fails;  // the instrument that needs 300 ms after its answer misses requests
    } cases[] = {{50, true}, {kQuietDefaultMs, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("quiet " + std::to_string(c.quiet_ms) + " ms");
        PacedLine l(c.quiet_ms);
        l.sim->at(2).faults.min_gap_ms = 300;
        // Twenty readings of each of the others.
        ASSERT_TRUE(l.run(
            [&] {
                for (int s : {1, 3, 4})
                    if (l.health->counters(s).answers < 20) return false;
                return true;
            },
            600000));
        const auto rows = line_health_rows(l.m, *l.health, l.clock.now());
        ASSERT_EQ(rows.size(), 4u);
        for (int s = 1; s <= 4; ++s) {
            SCOPED_TRACE("instrument " + std::to_string(s));
            const LineCounters& n = l.health->counters(s);
            const std::string verdict = rows[static_cast<std::size_t>(s - 1)].back();
            if (s == 2 && c.slow_fails) {
                EXPECT_TRUE(verdict == "молчит" || verdict == "сбои") << verdict;
                EXPECT_GE(n.retries + n.gave_up, 5);
                continue;
            }
            EXPECT_EQ(verdict, "норма");
            EXPECT_GE(n.answers, n.polls - 1);  // every poll answered; the last may be on its way
            EXPECT_EQ(n.retries + n.gave_up, 0);
            ASSERT_TRUE(l.health->refresh_s(s));
            // Four instruments a cycle: over four seconds by default; paced, well under two, the
            // slow instrument's missed request costing the full second before the next one.
            if (c.quiet_ms == 50)
                EXPECT_LT(*l.health->refresh_s(s), 2.0);
            else
                EXPECT_GT(*l.health->refresh_s(s), 4.0);
        }
    }
}

TEST(PacedLineE2E, NoisyPacedLineTakesNothingThatWasNotSent) {
    PacedLine l(50);
    l.sim->line_faults().noise = 0.01;
    int foreign = 0;
    std::size_t checked = 0;
    l.ui.on_poll = [&](int s) {
        const auto& got = l.ui.decoded.back().values;
        bool found = false;
        for (const SimReading& r : l.sim->at(s).polls) {
            if (r.values.size() != got.size()) continue;
            bool same = true;
            for (std::size_t k = 0; k < got.size(); ++k)
                same = same && bits(r.values[k]) == bits(got[k]);
            found = found || same;
        }
        if (!found) ++foreign;
        ++checked;
    };
    ASSERT_TRUE(l.run([&] { return checked >= 2000; }, 3600000));
    EXPECT_EQ(foreign, 0) << "readings not sent by the simulator";
    // The noise did reach the engine: some answers failed their checks and were asked again.
    int damaged = 0, retries = 0;
    for (int s = 1; s <= 4; ++s) {
        damaged += l.health->counters(s).crc_errors + l.health->counters(s).wrong;
        retries += l.health->counters(s).retries;
    }
    EXPECT_GT(damaged, 0);
    EXPECT_GT(retries, 0);
}
