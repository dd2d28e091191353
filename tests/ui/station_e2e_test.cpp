// SPDX-License-Identifier: GPL-3.0-or-later
// The station end to end: real windows (offscreen) on the demo object, the simulated
// instruments on the far end of a real pseudo-terminal. The engine is stepped every 10 ms
// instead of 100 ms; the simulator answers within a few milliseconds.
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>
#include <cmath>
#include <cstring>

#include "comm/pty.h"
#include "sim/sim_driver.h"
#include "sim/sim_line.h"
#include "ui/setup/calibration_table.h"
#include "ui/station/status_line.h"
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
    void calibration_takes_live_codes_and_fits();
    void an_outcome_stays_over_the_poll_news();
};

void StationE2ETest::live_readings_and_a_silent_instrument() {
    DemoLine sim;
    auto& [pty, sim_model, line, driver] = sim;
    line.at(3).status = 0x01;  // instrument 3 reports an alarm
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
    for (int s = 1; s <= 4; ++s)
        QTRY_VERIFY_WITH_TIMEOUT(shows_a_sent_answer(s, nullptr), kLongWaitMs);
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
    QTRY_VERIFY_WITH_TIMEOUT(p1.field(1)->text().isEmpty() && p1.field(4)->text().isEmpty(),
                             kLongWaitMs);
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
    QTRY_VERIFY_WITH_TIMEOUT(shows_a_sent_answer(2, nullptr), kLongWaitMs);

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
    QTRY_COMPARE_WITH_TIMEOUT(r.prompts.messages.size(), qsizetype{1}, kLongWaitMs);
    QCOMPARE(idle_after, idle_before);
    // Once the box is closed the engine goes on ticking.
    QTRY_VERIFY_WITH_TIMEOUT(r.engine().quiet_ticks() > idle_after + 3, kLongWaitMs);
    QCOMPARE(r.prompts.messages.size(), qsizetype{1});
}

void StationE2ETest::calibration_takes_live_codes_and_fits() {
    DemoLine sim;
    auto& [pty, sim_model, line, driver] = sim;
    driver.start();

    Folder f;
    write_ini(f, pty->slave_path());
    write_program_settings(f.file(kSettingsFileName), demo_settings());
    write_types(f.file(kDemoTypesFile));
    // The line of instrument 4's pH sensor in the simulator: its code of a reading.
    const auto [offset, slope] = driver.locked([&] {
        return std::pair{line.at(4).code_offset[0], line.at(4).code_slope[0]};
    });
    auto code_of = [&](double v) { return QString::number(std::lround(offset + slope * v)); };
    // Two standards measured earlier on the first channel; three more are taken now.
    write_object(f.file(kDemoObjectFile), [&](DeviceModel& m) {
        m.slots[4].clb[1][4][1] = "1.68";
        m.slots[4].clb[2][4][1] = code_of(1.68).toStdString();
        m.slots[4].clb[1][5][1] = "12.45";
        m.slots[4].clb[2][5][1] = code_of(12.45).toStdString();
    });
    Running r;
    QVERIFY(r.start({kTestService}));
    r.controller().set_tick_interval(10);
    r.action("N9")->trigger();
    QVERIFY(r.engine().connected());

    r.panel(4).PopupMenu2->actions().at(1)->trigger();
    CalibrationTable& w = r.windows->calibration1();
    QVERIFY(w.isVisible());
    // The live reading is the panel's text of the channel; the code is one the instrument sent.
    QTRY_VERIFY_WITH_TIMEOUT(
        !w.Edit3->text().isEmpty() && w.Edit3->text() == r.panel(4).field(1)->text(), kLongWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!w.Edit4->text().isEmpty(), kLongWaitMs);
    // Code-D requests go to instrument 4 for channel index 0.
    driver.locked([&] {
        int asked = 0;
        for (const SimRequest& q : line.requests()) {
            if (q.command != kSimCodeD) continue;
            QCOMPARE(q.address, 4);
            QCOMPARE(q.frame[q.frame.size() - 2], uint8_t{0});
            ++asked;
        }
        QVERIFY(asked > 0);
    });

    // Three standards: the simulated sensor is put into each (its reading holds still at the
    // standard's value), the operator types the standard and takes the code with "в таб.".
    const char* standards[] = {"4.01", "6.86", "9.18"};
    for (int i = 1; i <= 3; ++i) {
        const double v = QString::fromLatin1(standards[i - 1]).toDouble();
        driver.locked([&] {
            SimInstrument& in = line.at(4);
            in.centre[0] = static_cast<float>(v);
            in.amplitude[0] = 0;
            in.jitter[0] = 0;
        });
        QTRY_COMPARE_WITH_TIMEOUT(w.Edit4->text(), code_of(v), kLongWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(std::fabs(w.Edit3->text().toDouble() - v) < 0.001, kLongWaitMs);
        QCOMPARE(w.current_row(), i);
        w.set_cell(1, i, QString::fromLatin1(standards[i - 1]));
        QTest::mouseClick(w.BitBtn4, Qt::LeftButton);
        QCOMPARE(w.cell(2, i), code_of(v));
    }
    QTest::mouseClick(w.BitBtn5, Qt::LeftButton);
    QCOMPARE(r.main().status_text(), QStringLiteral("OK!"));
    // The coefficients map the simulator's codes back to its readings, to the rounding of a
    // code: 1/A1 is the sensor's slope and A0 the reading of code 0.
    const double a0 = w.coef(0).toDouble(), inv_a1 = w.coef(1).toDouble(),
                 a2 = w.coef(2).toDouble() / 10000;
    QVERIFY2(std::fabs(inv_a1 - slope) < 0.01 * slope, qPrintable(w.coef(1)));
    QVERIFY2(std::fabs(a0 + offset / slope) < 0.01, qPrintable(w.coef(0)));
    for (int row = 1; row <= 5; ++row) {
        const double code = w.cell(2, row).toDouble(), ref = w.cell(1, row).toDouble();
        QVERIFY2(std::fabs(a0 + code / inv_a1 + a2 * code * code - ref) < 0.002,
                 qPrintable(w.cell(2, row)));
        QVERIFY2(std::fabs(w.cell(3, row).toDouble() - ref) < 0.002, qPrintable(w.cell(3, row)));
        QVERIFY2(std::fabs(w.cell(4, row).toDouble()) <= 0.02, qPrintable(w.cell(4, row)));
    }

    r.prompts.answer = true;
    QTest::mouseClick(w.BitBtn6, Qt::LeftButton);
    QString want = QStringLiteral(";pH\r\n.db ");
    QStringList bytes;
    for (float v : {w.coef(0).toFloat(), w.coef(1).toFloat(), w.coef(2).toFloat()}) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        for (int k = 0; k < 4; ++k) bytes << QString::number((u >> (8 * k)) & 0xFF);
    }
    want += bytes.join(',') + QStringLiteral("\r\n");
    QCOMPARE(QGuiApplication::clipboard()->text(), want);
    QCOMPARE(r.st->model.slots[4].a0[1], w.coef(0).toFloat());
    QCOMPARE(r.st->model.slots[4].inv_a1[1], w.coef(1).toFloat());
    // The taken points are in the object file.
    DeviceModel back;
    QVERIFY(rdf_tip(f.file(kDemoTypesFile), back).ok());
    QVERIFY(rdf_cfg(f.file(kDemoObjectFile), back).ok());
    QCOMPARE(QString::fromStdString(back.slots[4].clb[2][3][1]), w.cell(2, 3));

    // Closing the table ends the code-D reads.
    w.close();
    QTest::qWait(300);
    const std::size_t from = driver.locked([&] { return line.requests().size(); });
    QTest::qWait(1000);
    driver.locked([&] {
        for (std::size_t i = from; i < line.requests().size(); ++i)
            QVERIFY(line.requests()[i].command != kSimCodeD);
    });
    r.action("N5")->trigger();
    driver.stop();
}

// An outcome on the status line outlives the polls' "Связь есть" until the operator acts; the
// routine news is not logged, the outcome is, and a click on the line shows the log.
void StationE2ETest::an_outcome_stays_over_the_poll_news() {
    DemoLine sim;
    sim.driver.start();
    Folder f;
    write_ini(f, sim.pty->slave_path());
    write_program_settings(f.file(kSettingsFileName), demo_settings());
    write_types(f.file(kDemoTypesFile));
    write_object(f.file(kDemoObjectFile), [](DeviceModel&) {});
    Running r;
    QVERIFY(r.start({kTestService}));
    r.controller().set_tick_interval(10);
    // Connecting (a menu command) passes the start's own notes by, and "Выполняется
    // соединение" is progress, not an outcome: the polls' news replaces it once connected.
    r.action("N9")->trigger();
    const QString alive = QStringLiteral("Связь есть");
    QTRY_COMPARE_WITH_TIMEOUT(r.main().status_text(), alive, kLongWaitMs);
    int answers = 0;
    QObject::connect(
        &r.controller(), &StationController::engineEvent, &r.controller(),
        [&](const EngineEvent& e) { answers += std::holds_alternative<ev::LineAlive>(e); });
    const QString outcome = QStringLiteral("Прибор 4: параметры записаны");
    r.controller().showStatus(outcome);
    QTRY_VERIFY_WITH_TIMEOUT(answers >= 5, kLongWaitMs);
    QCOMPARE(r.main().status_text(), outcome);
    StatusLine* line = r.main().status_line();
    QVERIFY(line->log().filter(outcome).size() == 1);
    QVERIFY(line->log().filter(alive).isEmpty());
    // The operator acts: the next poll's news is shown again.
    QTest::keyClick(&r.main(), Qt::Key_Shift);
    QTRY_COMPARE_WITH_TIMEOUT(r.main().status_text(), alive, kLongWaitMs);
    // A click on the line shows the recent outcomes.
    QTest::mouseClick(r.main().status_label(), Qt::LeftButton);
    QVERIFY(line->logWindow() && line->logWindow()->isVisible());
    auto* list = line->logWindow()->findChild<QListWidget*>(QStringLiteral("StatusLogList"));
    QVERIFY(list && list->count() >= 1);
    QVERIFY(list->item(list->count() - 1)->text().endsWith(outcome));
    r.action("N5")->trigger();
    sim.driver.stop();
}

QTEST_MAIN(StationE2ETest)
#include "station_e2e_test.moc"
