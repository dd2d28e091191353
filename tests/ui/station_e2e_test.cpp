// The station end to end: real windows (offscreen) on the demo object, the simulated
// instruments on the far end of a real pseudo-terminal. The engine is stepped every 10 ms
// instead of 100 ms; the simulator answers within a few milliseconds.
#include <QtTest>
#include <cmath>

#include "comm/pty.h"
#include "sim/sim_driver.h"
#include "sim/sim_line.h"
#include "ui_fixture.h"

using namespace uitest;

namespace {

// A number as a panel shows it, worked out here independently of the station's formatter.
QString fixed(float v, int decimals) {
    if (std::isnan(v)) return QStringLiteral("       Nan");
    return QString::number(static_cast<double>(v), 'f', decimals).rightJustified(10, QChar(' '));
}

struct Expected {
    QString text[9];
    bool check[9] = {};
    bool red[9] = {};
    bool panel_red = false;
};

// What panel `s` must show after the poll answer `r`.
Expected expected(const DeviceModel& m, int s, const SimReading& r) {
    const Tslot& sl = m.slots[s];
    const Ttip& t = m.types[numtip(m, s)];
    float v[9] = {};
    for (int k = 1; k <= 8; ++k)
        v[k] = k <= static_cast<int>(r.values.size()) ? r.values[k - 1] : 0.0f;
    Expected e;
    const std::string type = m.comp[s].type();
    if (type == "PM-330" || type == "PM-310" || type == "PM-320") {
        e.text[1] = fixed(v[1], sl.parval[1] == "3" ? 0 : 2);
        e.text[2] = fixed(v[2], 1);
        e.text[3] = fixed(v[3], sl.parval[3] == "3" ? 0 : 2);
        e.text[4] = fixed(v[4], 1);
        for (int k = 1; k <= 4; ++k) e.check[k] = true;
    }
    for (int k = 1; k <= t.nvis; ++k) {
        e.text[k] = fixed(v[k], sl.dec[k]);
        e.check[k] = true;
    }
    for (int k = 1; k <= 8; ++k)
        e.red[k] = k > t.nvis || std::isnan(v[k]) || v[k] < sl.por_min[k] || v[k] > sl.por_max[k];
    e.panel_red = r.status & 1;
    return e;
}

bool texts_match(DevicePanel& p, const Expected& e) {
    for (int k = 1; k <= 8; ++k)
        if (e.check[k] && p.field(k)->text() != e.text[k]) return false;
    return true;
}

}  // namespace

class StationE2ETest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void live_readings_and_a_silent_instrument();
    void engine_waits_while_its_message_is_open();
};

void StationE2ETest::live_readings_and_a_silent_instrument() {
    auto pty = PtyPair::open();
    QVERIFY2(pty.ok(), pty.error().c_str());
    DeviceModel sim_model;
    make_demo_types(sim_model);
    make_demo_object(sim_model);
    SimLine line(sim_model);
    line.at(3).status = 0x01;  // instrument 3 reports an alarm
    SimDriver driver(pty->master_fd(), line);
    driver.start();

    Folder f;
    write_ini(f, pty->slave_path());
    write_program_settings(f.file(kSettingsFileName), demo_settings());
    write_types(f.file(kDemoTypesFile));
    write_object(f.file(kDemoObjectFile), [](DeviceModel&) {});
    Running r;
    QVERIFY(r.start({kTestService}));
    QVERIFY(r.prompts.messages.isEmpty());
    QVERIFY(r.controller().port_open());
    QCOMPARE(r.shown_panels(), 4);
    r.controller().set_tick_interval(10);
    r.action("N9")->trigger();
    QVERIFY(r.engine().connected());

    // Every shown panel comes to hold the texts of an answer the simulator sent, with the
    // colours that answer calls for.
    const DeviceModel& m = r.st->model;
    auto shows_a_sent_answer = [&](int s, Expected* found) {
        auto polls = driver.locked([&] { return line.at(s).polls; });
        for (auto it = polls.rbegin(); it != polls.rend(); ++it) {
            if (it->damaged) continue;
            Expected e = expected(m, s, *it);
            if (texts_match(r.panel(s), e)) {
                if (found) *found = e;
                return true;
            }
        }
        return false;
    };
    for (int s = 1; s <= 4; ++s) QTRY_VERIFY_WITH_TIMEOUT(shows_a_sent_answer(s, nullptr), 5000);
    // Polling goes on meanwhile; texts and colours change together on each answer, so the
    // colours are compared with the answer the texts came from, with no events in between.
    for (int s = 1; s <= 4; ++s) {
        Expected e;
        bool matched = false;
        for (int attempt = 0; attempt < 50 && !matched; ++attempt) {
            matched = shows_a_sent_answer(s, &e);
            if (!matched) QTest::qWait(5);
        }
        QVERIFY2(matched, qPrintable(QStringLiteral("panel %1").arg(s)));
        DevicePanel& p = r.panel(s);
        QCOMPARE(p.panel_red(), e.panel_red);
        for (int k = 1; k <= 8; ++k) {
            // With the alarm bit set the field colours are left as they were (normal).
            const bool want = e.panel_red ? false : e.red[k];
            QVERIFY2(p.field_red(k) == want,
                     qPrintable(QStringLiteral("panel %1 field %2").arg(s).arg(k)));
        }
    }
    QCOMPARE(r.panel(3).panel_red(), true);
    QCOMPARE(r.panel(1).panel_red(), false);

    // Instrument 1 falls silent: after three unanswered polls its first four fields empty.
    const std::size_t from = driver.locked([&] {
        line.at(1).faults.silent = true;
        return line.requests().size();
    });
    DevicePanel& p1 = r.panel(1);
    const bool red1 = p1.field_red(1);
    QTRY_VERIFY_WITH_TIMEOUT(p1.field(1)->text().isEmpty() && p1.field(4)->text().isEmpty(), 5000);
    for (int k = 1; k <= 4; ++k) QVERIFY(p1.field(k)->text().isEmpty());
    QCOMPARE(p1.field_red(1), red1);  // colours stay
    for (int k = 1; k <= 8; ++k) QCOMPARE(m.slots[1].val[k], 0.0f);
    auto requests = driver.locked([&] { return line.requests(); });
    // The first run of requests to instrument 1 after it fell silent: three polls, unanswered.
    std::size_t i = from;
    while (i < requests.size() && requests[i].address != 1) ++i;
    int tries = 0;
    for (; i < requests.size() && requests[i].address == 1; ++i) {
        QCOMPARE(requests[i].command, uint8_t{kSimPoll});
        QVERIFY(!requests[i].answered);
        ++tries;
    }
    QCOMPARE(tries, 3);
    // The others are still polled and shown.
    QTRY_VERIFY_WITH_TIMEOUT(shows_a_sent_answer(2, nullptr), 5000);

    r.action("N5")->trigger();
    driver.stop();
}

void StationE2ETest::engine_waits_while_its_message_is_open() {
    // The line's device goes away while connected: the engine says so in a message box, and
    // no tick runs inside the box's event loop.
    auto pty = PtyPair::open();
    QVERIFY(pty.ok());
    Folder f;
    write_ini(f, pty->slave_path());
    write_program_settings(f.file(kSettingsFileName), demo_settings());
    write_types(f.file(kDemoTypesFile));
    write_object(f.file(kDemoObjectFile), [](DeviceModel&) {});
    Running r;
    QVERIFY(r.start());
    r.controller().set_tick_interval(10);
    r.action("N9")->trigger();
    int32_t idle_before = -1, idle_after = -1;
    r.prompts.while_open = [&] {
        idle_before = r.engine().quiet_ticks();
        QTest::qWait(200);  // twenty tick intervals
        idle_after = r.engine().quiet_ticks();
    };
    pty->close();
    QTRY_COMPARE_WITH_TIMEOUT(r.prompts.messages.size(), qsizetype{1}, 5000);
    QCOMPARE(idle_after, idle_before);
    // Once the box is closed the engine goes on ticking.
    QTRY_VERIFY_WITH_TIMEOUT(r.engine().quiet_ticks() > idle_after + 3, 5000);
    QCOMPARE(r.prompts.messages.size(), qsizetype{1});
}

QTEST_MAIN(StationE2ETest)
#include "station_e2e_test.moc"
