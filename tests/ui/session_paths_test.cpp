// SPDX-License-Identifier: GPL-3.0-or-later
// The paths that hang on the station's session, walked on real windows (offscreen) with real
// files: the object window's OK after a refused file name, a start-up that stopped (no object,
// or one of 0 instruments) and what follows it, the calibration table's OK, and "Принять" on
// an instrument that does not answer.
#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QtTest>

#include "archive/graph_table.h"
#include "comm/pty.h"
#include "model/file_io.h"
#include "ui/setup/calibration_table.h"
#include "ui/setup/object_window.h"
#include "ui/station/session.h"
#include "ui/trends/archive_manager.h"
#include "ui/trends/current_graph.h"
#include "ui_fixture.h"

using namespace uitest;

namespace {

// Three samples of the plant's trend, as an earlier run left them.
const char* kTrend =
    "05.03.24 10:00:00   7,01  20,1   6,50  21,0   8,00  22,0   5,00  23,0\r\n"
    "05.03.24 10:00:01   7,02  20,2   6,51  21,1   8,01  22,1   5,01  23,1\r\n"
    "05.03.24 10:00:02   7,03  20,3   6,52  21,2   8,02  22,2   5,02  23,2\r\n";

std::string read_all(const std::string& path) {
    auto b = read_file(path);
    return b ? std::string(b->begin(), b->end()) : std::string("(missing)");
}

// The demo object with settings of its own in every slot, none of them a type default.
void own_settings(DeviceModel& m) {
    for (int s = 1; s <= m.obj.kvo; ++s) {
        m.slots[s].a0[1] = 100.0f + static_cast<float>(s);
        m.slots[s].por_max[1] = 50.0f + static_cast<float>(s);
        m.slots[s].clb[1][1][1] = "ref" + std::to_string(s);
    }
}

void expect_own_settings(const DeviceModel& m, int kvo) {
    for (int s = 1; s <= kvo; ++s) {
        QCOMPARE(m.slots[s].a0[1], 100.0f + static_cast<float>(s));
        QCOMPARE(m.slots[s].por_max[1], 50.0f + static_cast<float>(s));
        QCOMPARE(m.slots[s].clb[1][1][1].str(), "ref" + std::to_string(s));
    }
}

// With KALVOR_TEST_SHOTS set, a picture of the window goes into that folder.
void shot(QWidget& w, const char* name) {
    const QString dir = qEnvironmentVariable("KALVOR_TEST_SHOTS");
    if (!dir.isEmpty()) w.grab().save(dir + QLatin1Char('/') + QLatin1String(name) + ".png");
}

DeviceModel read_object(const std::string& path) {
    DeviceModel m;
    make_demo_types(m);
    if (!rdf_cfg(path, m)) qWarning("cannot read %s", path.c_str());
    return m;
}

}  // namespace

class SessionPathsTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void object_ok_changes_only_what_the_operator_changed();
    void stopped_start_up_keeps_the_trend_file_whole();
    void object_after_a_stopped_start_up_opens_the_line_and_the_trend();
    void calibration_ok_writes_the_object_and_lays_out_nothing();
    void single_receive_ends_with_its_own_instrument();
};

void SessionPathsTest::object_ok_changes_only_what_the_operator_changed() {
    Folder f;
    write_demo_folder(f);
    write_object(f.file(kDemoObjectFile), own_settings);
    Running r;
    QVERIFY(r.start({kTestService}));
    ObjectWindow& o = r.windows->object_window();
    // "Создать", OK, and the file name refused: the window stays open, nothing is written.
    r.action("N2")->trigger();
    QVERIFY(o.isVisible());
    o.BitBtn1->click();
    QVERIFY(o.isVisible());
    // "Выбрать" of the plant's object: the window shows it, and it is the object being edited.
    r.prompts.files << QString::fromStdString(f.file(kDemoObjectFile));
    r.action("N3")->trigger();
    QCOMPARE(o.Spinkvo->value(), 4);
    o.PageControl1->setCurrentIndex(1);
    shot(o, "object-window-after-refused-save");
    // OK under a new name: every instrument keeps its own settings.
    r.prompts.files << QString::fromStdString(f.file("kept"));
    o.BitBtn1->click();
    QVERIFY2(!o.isVisible(), qPrintable(o.LabelState->text()));
    expect_own_settings(r.st->model, 4);
    expect_own_settings(read_object(f.file("kept.dt")), 4);

    // The count rule applies to the object being edited: one instrument added gets its type's
    // defaults, the four keep theirs.
    r.action("N6")->trigger();
    o.Spinkvo->setValue(5);
    const QStringList row5 = {QStringLiteral("Пятый"),
                              QString::fromStdString(r.st->model.comp[1].type()),
                              QStringLiteral("1"), QStringLiteral("data/pH5/")};
    for (int c = 1; c <= 4; ++c) o.StringGrid1->setItem(5, c, new QTableWidgetItem(row5[c - 1]));
    r.prompts.files << QString::fromStdString(f.file("five"));
    o.BitBtn1->click();
    QVERIFY2(!o.isVisible(), qPrintable(o.LabelState->text()));
    const DeviceModel five = read_object(f.file("five.dt"));
    QCOMPARE(five.obj.kvo, uint16_t{5});
    expect_own_settings(five, 4);
    DeviceModel defaults;
    make_demo_types(defaults);
    defaults.obj.kvo = 5;
    defaults.comp[5] = five.comp[5];
    nach_zap(defaults, 5);
    QCOMPARE(five.slots[5].a0[1], defaults.slots[5].a0[1]);
}

void SessionPathsTest::stopped_start_up_keeps_the_trend_file_whole() {
    struct Case {
        const char* what;
        bool object;  // an object file of 0 instruments; else none at all
    } cases[] = {{"no object file", false}, {"an object of 0 instruments", true}};
    for (const Case& c : cases) {
        Folder f;
        write_ini(f);
        write_program_settings(f.file(kSettingsFileName), demo_settings());
        write_types(f.file(kDemoTypesFile));
        if (c.object) write_object(f.file(kDemoObjectFile), [](DeviceModel& m) { m.obj.kvo = 0; });
        write_text(f.file(kGraphFileName), kTrend);
        {
            Running r;
            QVERIFY(r.start({kTestService}));
            QCOMPARE(r.st->model.obj.kvo, uint16_t{0});
            QVERIFY(!r.controller().port_open());
            QVERIFY(!r.windows->session().recorder().loaded());
            // "Соединение" on no port says so and connects nothing.
            r.action("N9")->trigger();
            QVERIFY2(!r.engine().connected(), c.what);
            QVERIFY2(r.main().status_text().startsWith(QStringLiteral("Соединение не установлено")),
                     qPrintable(r.main().status_text()));
            // Hours later, past any autosave time, the file is as it was.
            r.clock.t.hour += 3;
            QTest::qWait(300);
            QCOMPARE(read_all(f.file(kGraphFileName)), std::string(kTrend));
            r.main().close();
        }
        QVERIFY2(read_all(f.file(kGraphFileName)) == kTrend, c.what);
    }
}

void SessionPathsTest::object_after_a_stopped_start_up_opens_the_line_and_the_trend() {
    auto pty = PtyPair::open();
    QVERIFY2(pty.ok(), pty.error().c_str());
    enum class Way { Choose, Create };
    for (Way way : {Way::Choose, Way::Create}) {
        Folder f;
        write_ini(f, pty->slave_path());
        write_program_settings(f.file(kSettingsFileName), demo_settings());
        write_types(f.file(kDemoTypesFile));
        write_object(f.file("plant.dt"), [](DeviceModel&) {});
        write_text(f.file(kGraphFileName), kTrend);
        {
            Running r;
            QVERIFY(r.start({kTestService}));
            QVERIFY(!r.controller().port_open());
            if (way == Way::Choose) {
                r.prompts.files << QString::fromStdString(f.file("plant.dt"));
                r.action("N3")->trigger();
            } else {
                r.action("N2")->trigger();
                ObjectWindow& o = r.windows->object_window();
                QVERIFY(o.isVisible());
                r.prompts.files << QString::fromStdString(f.file("new"));
                o.BitBtn1->click();
                QVERIFY2(!o.isVisible(), qPrintable(o.LabelState->text()));
            }
            QVERIFY(r.st->model.obj.kvo > 0);
            // The line is open and the trend goes on from the file.
            QVERIFY(r.controller().port_open());
            QVERIFY(r.windows->session().recorder().loaded());
            QCOMPARE(r.windows->current_graph().table().count, 3);
            if (way == Way::Choose) {
                r.action("N11")->trigger();
                r.settle();
                shot(r.windows->current_graph(), "current-graph-after-stopped-start-up");
            }
            r.action("N9")->trigger();
            QVERIFY(r.engine().connected());
            r.action("N5")->trigger();
            r.main().close();
        }
        // The earlier samples are still the file's first ones.
        GraphTable back, before;
        QVERIFY(read_graph_file(f.file(kGraphFileName), back).ok());
        QVERIFY(graph_read_text(before, kTrend).ok());
        QVERIFY(back.count >= 3);
        for (int n = 1; n <= 3; ++n) {
            QCOMPARE(back.time(n), before.time(n));
            QCOMPARE(back.value(n, 1), before.value(n, 1));
        }
    }
}

void SessionPathsTest::calibration_ok_writes_the_object_and_lays_out_nothing() {
    Folder f;
    write_demo_folder(f);
    Running r;
    QVERIFY(r.start({kTestService}));
    // The operator's view: a signal chosen in the current graph, a panel closed.
    r.action("N11")->trigger();
    CurrentGraph& g = r.windows->current_graph();
    QComboBox* first = g.selectors[0];
    const int chosen = (first->currentIndex() + 1) % first->count();
    first->setCurrentIndex(chosen);
    Q_EMIT first->activated(chosen);
    r.panel(2).hide();
    QCOMPARE(r.shown_panels(), 3);

    r.panel(4).PopupMenu2->actions().at(1)->trigger();  // "Калибровка"
    CalibrationTable& w = r.windows->calibration1();
    QVERIFY(w.isVisible());
    w.set_cell(1, 1, QStringLiteral("4.01"));
    w.set_cell(2, 1, QStringLiteral("1234"));
    r.prompts.answer = false;
    QTest::mouseClick(w.BitBtn6, Qt::LeftButton);

    // The object file holds the point; nothing was laid out or chosen anew.
    const DeviceModel back = read_object(f.file(kDemoObjectFile));
    QCOMPARE(back.slots[4].clb[1][1][1].str(), std::string("4.01"));
    QCOMPARE(back.slots[4].clb[2][1][1].str(), std::string("1234"));
    QCOMPARE(first->currentIndex(), chosen);
    QCOMPARE(r.shown_panels(), 3);
    QVERIFY(!r.panel(2).isVisible());
    shot(w, "calibration-table-after-ok");
    shot(g, "current-graph-after-calibration-ok");
}

void SessionPathsTest::single_receive_ends_with_its_own_instrument() {
    DemoLine sim;
    auto& [pty, sim_model, line, driver] = sim;
    driver.locked([&] {
        line.at(1).faults.silent = true;
        return 0;
    });
    driver.start();
    Folder f;
    write_demo_folder(f, pty->slave_path());
    Running r;
    QVERIFY(r.start({kTestService}));
    r.controller().set_tick_interval(10);
    r.action("N9")->trigger();
    QVERIFY(r.engine().connected());
    ArchiveManager& a = r.windows->archive_manager();
    r.action("N10")->trigger();
    QCOMPARE(a.selected_slot(), 1);
    a.BitBtn4->click();  // "Принять"
    QTRY_COMPARE_WITH_TIMEOUT(a.LabelState->text(), QStringLiteral("Прибор 1: нет ответа."), 30000);
    // Another second and a half of the line (that the engine asks no other instrument is the
    // core's story): the manager stays on its instrument.
    QTest::qWait(1500);
    QCOMPARE(a.selected_slot(), 1);
    QVERIFY(a.ComboBox1->isEnabled());
    r.action("N5")->trigger();
    driver.stop();
}

QTEST_MAIN(SessionPathsTest)
#include "session_paths_test.moc"
