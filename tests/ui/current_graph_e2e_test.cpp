// SPDX-License-Identifier: GPL-3.0-or-later
// The current graph end to end: the station connected to the simulated instruments on a real
// pseudo-terminal samples their readings into the table, writes the file on closing and
// continues the same trend at the next start. The PC clock runs ten times faster than real
// time, so 20 one-second samples take about two seconds.
#include <QFile>
#include <QtTest>

#include "archive/graph_table.h"
#include "comm/pty.h"
#include "sim/sim_driver.h"
#include "sim/sim_line.h"
#include "ui/trends/current_graph.h"
#include "ui_fixture.h"

using namespace uitest;

namespace {
// Advances the station's clock by one second every 100 ms.
class FastClock {
  public:
    explicit FastClock(FixedClock& c) : c_(c) {
        timer_.setInterval(100);
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { c_.t = civil_of_days(stim_days(c_.t) + 1.0 / 86400); });
        timer_.start();
    }

  private:
    FixedClock& c_;
    QTimer timer_;
};
}  // namespace

class CurrentGraphE2ETest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void samples_the_simulator_and_continues_after_restart();
};

void CurrentGraphE2ETest::samples_the_simulator_and_continues_after_restart() {
    DemoLine sim;
    auto& [pty, sim_model, line, driver] = sim;
    driver.start();

    Folder f;
    write_ini(f, pty->slave_path());
    write_program_settings(f.file(kSettingsFileName), demo_settings());  // interval 1 s
    write_types(f.file(kDemoTypesFile));
    write_object(f.file(kDemoObjectFile), [](DeviceModel&) {});
    std::vector<double> times;
    std::vector<std::vector<double>> rows;
    {
        Running r;
        QVERIFY(r.start({kTestService}));
        FastClock fast(r.clock);
        CurrentGraph& g = r.windows->current_graph();
        QCOMPARE(g.table().count, 0);
        r.controller().set_tick_interval(10);
        r.action("N9")->trigger();
        QVERIFY(r.engine().connected());
        r.action("N11")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(g.table().count >= 20, kLongWaitMs);
        r.action("N5")->trigger();  // disconnect: the sampling pauses
        const int held = g.table().count;
        QTest::qWait(300);
        QCOMPARE(g.table().count, held);

        // Every sample holds, for each instrument, the two values of one poll answer the
        // simulator sent.
        const DeviceModel& m = r.st->model;
        const auto cols = graph_columns(m);
        QVERIFY(cols.size() >= 8);
        const auto polls = driver.locked([&] {
            std::vector<std::deque<SimReading>> p;
            for (int s = 1; s <= 4; ++s) p.push_back(line.at(s).polls);
            return p;
        });
        const int ncols = static_cast<int>(cols.size());
        for (int n = 1; n <= held; ++n) {
            for (int s = 1; s <= 4; ++s) {
                bool found = false;
                for (const SimReading& a : polls[static_cast<std::size_t>(s - 1)]) {
                    bool all = true;
                    for (int j = 1; j <= ncols; ++j) {
                        const GraphColumn c = cols[static_cast<std::size_t>(j - 1)];
                        if (c.slot != s) continue;
                        const float want = c.sensor <= static_cast<int>(a.values.size())
                                               ? a.values[static_cast<std::size_t>(c.sensor - 1)]
                                               : 0.0f;
                        all = all && g.table().value(n, j) == double(want);
                    }
                    found = found || all;
                }
                QVERIFY2(found,
                         qPrintable(QStringLiteral("sample %1 instrument %2").arg(n).arg(s)));
            }
            if (n > 1) QVERIFY(g.table().time(n) >= g.table().time(n - 1) + 0.5 / 86400);
            times.push_back(g.table().time(n));
            rows.emplace_back(g.table().row(n), g.table().row(n) + ncols);
        }
        QCOMPARE(g.series[0]->data()->size(), held);
        g.grab().save(QString::fromStdString(f.file("graph.png")));
        QFile::remove(QStringLiteral("/tmp/current_graph_e2e.png"));
        QFile::copy(QString::fromStdString(f.file("graph.png")),
                    QStringLiteral("/tmp/current_graph_e2e.png"));
        r.main().close();
    }
    // The next start continues the same trend from the file.
    {
        Running r;
        r.clock.t = civil_of_days(times.back() + 60.0 / 86400);  // a minute later
        QVERIFY(r.start({kTestService}));
        FastClock fast(r.clock);
        CurrentGraph& g = r.windows->current_graph();
        QCOMPARE(g.table().count, int(times.size()));
        for (int n = 1; n <= g.table().count; ++n) {
            QCOMPARE(g.table().time(n), times[static_cast<std::size_t>(n - 1)]);
            const auto cols = graph_columns(r.st->model);
            for (int j = 1; j <= static_cast<int>(cols.size()); ++j) {
                // The file keeps each sensor's decimals.
                const GraphColumn c = cols[static_cast<std::size_t>(j - 1)];
                const int dec = r.st->model.slots[c.slot].dec[c.sensor];
                QVERIFY(
                    std::abs(
                        g.table().value(n, j) -
                        rows[static_cast<std::size_t>(n - 1)][static_cast<std::size_t>(j - 1)]) <=
                    0.51 * std::pow(10.0, -dec));
            }
        }
        r.controller().set_tick_interval(10);
        r.action("N9")->trigger();
        const int before = g.table().count;
        QTRY_VERIFY_WITH_TIMEOUT(g.table().count >= before + 3, kLongWaitMs);
        QVERIFY(g.table().time(before + 1) > times.back());
        r.action("N5")->trigger();
    }
    driver.stop();
}

QTEST_MAIN(CurrentGraphE2ETest)
#include "current_graph_e2e_test.moc"
