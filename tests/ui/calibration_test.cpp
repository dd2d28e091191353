// SPDX-License-Identifier: GPL-3.0-or-later
// The calibration tables on real windows (offscreen): points taken from the engine's code-D
// events, the fit, the A0 correction, OK with the clipboard text and the transfer into the
// slot, table 2 beside table 1, and bad input.
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>
#include <cstdio>
#include <cstring>

#include "history/sqlite_history.h"
#include "ui/setup/calibration_table.h"
#include "ui/setup/calibration_table2.h"
#include "ui/station/window_frame.h"
#include "ui_fixture.h"

using namespace uitest;

namespace {

// The clipboard's data line of three floats, worked out here from the float bits.
QString db_line(float a, float b, float c) {
    QStringList bytes;
    for (float v : {a, b, c}) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        for (int k = 0; k < 4; ++k) bytes << QString::number((u >> (8 * k)) & 0xFF);
    }
    return QStringLiteral(".db ") + bytes.join(',') + QStringLiteral("\r\n");
}

// The demo with instrument 4's type showing three channels, so that table 2 has one to take.
void write_three_channel_demo(const Folder& f) {
    write_ini(f);
    write_program_settings(f.file(kSettingsFileName), demo_settings());
    DeviceModel m;
    make_demo_types(m);
    m.types[4].nvis = 3;
    QVERIFY(wrf_tip(f.file(kDemoTypesFile), m).ok());
    make_demo_object(m);
    QVERIFY(wrf_cfg(f.file(kDemoObjectFile), m).ok());
}

}  // namespace

class CalibrationTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void points_from_the_code_stream_fit_and_ok();
    void selection_stores_the_shown_points();
    void second_table_docks_and_follows_the_buttons();
    void bad_input_changes_nothing();
    void ok_with_the_file_not_written_goes_no_further();
};

void CalibrationTest::points_from_the_code_stream_fit_and_ok() {
    Folder f;
    write_demo_folder(f);
    Running r;
    QVERIFY(r.start({kTestService}));
    const qsizetype told = r.prompts.messages.size();  // the test's port does not exist
    // "Калибровка" of the generic panel opens table 1 for its instrument.
    r.panel(4).PopupMenu2->actions().at(1)->trigger();
    CalibrationTable& w = r.windows->calibration1();
    QVERIFY(w.isVisible());
    QCOMPARE(w.windowTitle(), QStringLiteral("Калибровка: Сброс"));
    QCOMPARE(w.ComboBox2->count(), 2);
    QCOMPARE(w.ComboBox2->currentText(), QStringLiteral("Кислотность"));
    QCOMPARE(w.StringGrid3->currentRow(), 0);
    QCOMPARE(w.StringGrid3->currentColumn(), 1);

    // Five standards: the live reading and code arrive from the engine, "в таб." takes the
    // code; the operator types the reference.
    const char* refs[] = {"2.0", "4.1", "6.9", "9.2", "12.1"};
    const char* codes[] = {"812", "1655", "2790", "3702", "4915"};
    for (int i = 0; i < 5; ++i) {
        r.controller().on_event(ev::CalibrationLive{1, "      7.00"});
        r.controller().on_event(ev::CodeReceived{4, 1, codes[i]});
        r.controller().on_event(ev::CodeReceived{4, 2, "9999"});  // table 2 is not shown
        QCOMPARE(w.Edit4->text(), QString::fromLatin1(codes[i]));
        QCOMPARE(w.Edit3->text(), QStringLiteral("      7.00"));
        w.set_cell(1, w.current_row(), QString::fromLatin1(refs[i]));
        QTest::mouseClick(w.BitBtn4, Qt::LeftButton);
    }
    QCOMPARE(w.current_row(), 5);  // stays on the last row
    for (int i = 0; i < 5; ++i) QCOMPARE(w.cell(2, i + 1), QString::fromLatin1(codes[i]));

    QTest::mouseClick(w.BitBtn5, Qt::LeftButton);
    QCOMPARE(r.main().status_text(), QStringLiteral("OK!"));
    QCOMPARE(w.coef(0), QStringLiteral("-0.0620"));
    QCOMPARE(w.coef(1), QStringLiteral("393.6574"));
    QCOMPARE(w.coef(2), QStringLiteral("-0.00012921"));
    const char* devs[] = {" 0.08", "-0.07", "-0.25", " 0.35", "-0.11"};
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(w.cell(4, i + 1), QString::fromLatin1(devs[i]));
        QCOMPARE(w.cell(3, i + 1).size(), 10);
    }

    // "Корр. А0": the operator's true value against the live reading.
    w.Edit5->setText(QStringLiteral("7.05"));
    QTest::mouseClick(w.BitBtn10, Qt::LeftButton);
    QCOMPARE(w.coef(0), QStringLiteral("   -0.0120"));

    // OK answered No: the clipboard holds the text, the slot keeps its coefficients, the
    // points are in the object file.
    r.prompts.answer = false;
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(w.BitBtn6, Qt::LeftButton);
    const QString want = QStringLiteral(";pH\r\n") + db_line(-0.0120f, 393.6574f, -0.00012921f);
    QCOMPARE(QGuiApplication::clipboard()->text(), want);
    const Tslot& s = r.st->model.slots[4];
    QCOMPARE(s.a0[1], 0.0f);
    QCOMPARE(s.inv_a1[1], 1.0f);
    DeviceModel back;
    QVERIFY(rdf_tip(f.file(kDemoTypesFile), back).ok());
    QVERIFY(rdf_cfg(f.file(kDemoObjectFile), back).ok());
    QCOMPARE(back.slots[4].clb[1][5][1].str(), std::string("12.1"));
    QCOMPARE(back.slots[4].clb[2][3][1].str(), std::string("2790"));

    // OK answered yes: the coefficients go into the slot.
    r.prompts.answer = true;
    QTest::mouseClick(w.BitBtn6, Qt::LeftButton);
    QCOMPARE(s.a0[1], -0.0120f);
    QCOMPARE(s.inv_a1[1], 393.6574f);
    QCOMPARE(s.a2x1e4[1], -0.00012921f);
    QVERIFY(w.isVisible());  // the window stays open
    QCOMPARE(r.prompts.messages.size(), told);

    // The transfer is kept in the station's history, once (the refused OK left nothing), with
    // its points and the coefficients before and after.
    auto h = SqliteHistory::open(f.file("history.sqlite"));
    QVERIFY(h);
    auto cal = (*h)->calibrations({4, s.data_dir.str()});
    QVERIFY(cal);
    QCOMPARE(cal->size(), std::size_t{1});
    const CalibrationEntry& e = cal->front();
    QCOMPARE(e.sensor, 1);
    QCOMPARE(e.points.size(), std::size_t{5});
    QCOMPARE(e.points[4].reference, 12.1);
    QCOMPARE(e.points[4].code, 4915.0);
    QCOMPARE(e.before, (CalibrationCoefficients{0, 1, 0}));
    QCOMPARE(e.after, (CalibrationCoefficients{-0.0120f, 393.6574f, -0.00012921f}));
    QCOMPARE(e.minute, civil_minute(r.clock.t));
    QVERIFY(!e.host.empty());
}

void CalibrationTest::selection_stores_the_shown_points() {
    Folder f;
    write_demo_folder(f);
    Running r;
    QVERIFY(r.start({kTestService}));
    CalibrationTable& w = r.windows->calibration1();
    Tslot& s = r.st->model.slots[4];
    s.clb[1][1][2] = "25.0";
    s.a0[2] = 0.5f;
    w.openFor(4);
    w.set_cell(1, 1, QStringLiteral("123456789"));
    w.set_cell(2, 1, QStringLiteral("1500"));
    w.set_cell(3, 1, QStringLiteral("stale"));
    w.ComboBox2->setCurrentIndex(1);
    QCOMPARE(s.clb[1][1][1].str(), std::string("12345678"));
    QCOMPARE(s.clb[2][1][1].str(), std::string("1500"));
    QCOMPARE(w.cell(1, 1), QStringLiteral("25.0"));
    QCOMPARE(w.cell(2, 1), QString());
    QCOMPARE(w.cell(3, 1), QString());
    QCOMPARE(w.coef(0), QStringLiteral("    0.5000"));
    QCOMPARE(w.coef(2), QStringLiteral("0.00000000"));
    // Closing with the close box stores nothing; opening again shows the slot's points.
    w.set_cell(1, 2, QStringLiteral("typed"));
    w.close();
    QVERIFY(s.clb[1][2][2].empty());
    w.openFor(4);
    QCOMPARE(w.ComboBox2->currentIndex(), 0);
    QCOMPARE(w.cell(1, 1), QStringLiteral("12345678"));
}

void CalibrationTest::second_table_docks_and_follows_the_buttons() {
    Folder f;
    write_demo_folder(f);
    {
        // Instrument 4 of the demo shows two channels: table 2 selects none and loads nothing.
        Running r;
        QVERIFY(r.start({kTestService}));
        CalibrationTable& w = r.windows->calibration1();
        CalibrationTable2& w2 = r.windows->calibration2();
        w.openFor(4);
        w2.set_cell(1, 1, QStringLiteral("left over"));
        QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
        QVERIFY(w2.isVisible());
        QCOMPARE(w2.windowTitle(), QStringLiteral("Канал 2"));
        QCOMPARE(w2.ComboBox2->count(), 2);
        QCOMPARE(w2.ComboBox2->currentIndex(), -1);
        QCOMPARE(w2.cell(1, 1), QStringLiteral("left over"));
        r.controller().on_event(ev::CodeReceived{4, 2, "1234"});
        QCOMPARE(w2.Edit4->text(), QString());
    }
    write_three_channel_demo(f);
    Running r;
    QVERIFY(r.start({kTestService}));
    CalibrationTable& w = r.windows->calibration1();
    CalibrationTable2& w2 = r.windows->calibration2();
    r.st->model.slots[4].clb[1][1][3] = "-100";
    w.openFor(4);
    QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
    QVERIFY(w2.isVisible());
    QVERIFY(!w.BitBtn1->isEnabled());
    QCOMPARE(w2.slot, 4);
    QCOMPARE(w2.ComboBox2->currentIndex(), 2);
    QCOMPARE(w2.cell(1, 1), QStringLiteral("-100"));
    // Docked: right of table 1, 10 pixels lower; the dock follows table 1.
    QTRY_COMPARE_WITH_TIMEOUT(w2.pos(), w.pos() + QPoint(outer_geometry(&w).width(), 10),
                              kLongWaitMs);
    w.move(w.pos() + QPoint(-30, 40));
    QTRY_COMPARE_WITH_TIMEOUT(w2.pos(), w.pos() + QPoint(outer_geometry(&w).width(), 10),
                              kLongWaitMs);

    // "в таб." takes each window's own code into the same row.
    r.controller().on_event(ev::CodeReceived{4, 1, "1111"});
    r.controller().on_event(ev::CodeReceived{4, 2, "2222"});
    w.set_current_cell(2, 2);
    QTest::mouseClick(w.BitBtn4, Qt::LeftButton);
    QCOMPARE(w.cell(2, 2), QStringLiteral("1111"));
    QCOMPARE(w2.cell(2, 2), QStringLiteral("2222"));
    QCOMPARE(w2.current_row(), 3);

    // "Расчет" with an error in table 1 computes neither; with both good, both.
    const char* x[] = {"0", "1000", "2000", "3000", "4000"};
    const char* y1[] = {"1", "3.1", "5.4", "7.9", "10.6"};
    const char* y2[] = {"-500", "-250", "0", "250", "500"};
    for (int i = 0; i < 5; ++i) {
        w.set_cell(1, i + 1, QString::fromLatin1(y1[i]));
        w.set_cell(2, i + 1, QString::fromLatin1(x[i]));
        w2.set_cell(1, i + 1, QString::fromLatin1(y2[i]));
        w2.set_cell(2, i + 1, QString::fromLatin1(x[i]));
    }
    w.set_cell(2, 4, QStringLiteral("3000,5"));
    QTest::mouseClick(w.BitBtn5, Qt::LeftButton);
    QCOMPARE(r.main().status_text(), QStringLiteral("Ошибка ввода"));
    QCOMPARE(w.StringGrid3->currentRow(), 3);
    QCOMPARE(w.StringGrid3->currentColumn(), 1);
    QCOMPARE(w.cell(3, 1), QString());
    QCOMPARE(w2.cell(3, 1), QString());
    w.set_cell(2, 4, QStringLiteral("3000"));
    QTest::mouseClick(w.BitBtn5, Qt::LeftButton);
    QCOMPARE(w.coef(1), QStringLiteral("500.0000"));
    QCOMPARE(w2.coef(1), QStringLiteral("4.0000"));
    // The calculated values and deviations are shown in full, and so are the headers.
    QCOMPARE(cut_text(w.StringGrid3), QString());
    QCOMPARE(cut_text(w2.StringGrid3), QString());
    QCOMPARE(w2.coef(0), QStringLiteral("-500.0000"));

    // OK puts both channels on the clipboard.
    r.prompts.answer = true;
    QTest::mouseClick(w.BitBtn6, Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral(";pH\r\n") + db_line(1.0f, 500.0f, 0.001f) +
                 QStringLiteral(";U,мВ\r\n") + db_line(-500.0f, 4.0f, 0.0f));
    QCOMPARE(r.st->model.slots[4].inv_a1[3], 4.0f);

    // Closing table 2 gives ">" back; closing table 1 hides table 2.
    w2.close();
    QVERIFY(w.BitBtn1->isEnabled());
    QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
    QVERIFY(w2.isVisible());
    w.close();
    QVERIFY(!w2.isVisible());
    // Opened by name, table 2 comes with table 1.
    QVERIFY(r.windows->show_window(QStringLiteral("Formclb2"), 4));
    QVERIFY(w.isVisible() && w2.isVisible());
}

void CalibrationTest::bad_input_changes_nothing() {
    Folder f;
    write_demo_folder(f);
    Running r;
    QVERIFY(r.start({kTestService}));
    const qsizetype told = r.prompts.messages.size();
    CalibrationTable& w = r.windows->calibration1();
    w.openFor(4);
    // Equal references at the ends: no coefficients, a message that says why.
    const char* x[] = {"100", "200", "300", "400", "500"};
    for (int i = 0; i < 5; ++i) {
        w.set_cell(1, i + 1, QStringLiteral("5"));
        w.set_cell(2, i + 1, QString::fromLatin1(x[i]));
    }
    const QString a0 = w.coef(0);
    QTest::mouseClick(w.BitBtn5, Qt::LeftButton);
    QCOMPARE(r.prompts.messages.size(), told + 1);
    QVERIFY(r.prompts.messages.last().contains(QStringLiteral("эталоны первой и последней")));
    QCOMPARE(w.coef(0), a0);
    QCOMPARE(w.cell(3, 1), QString());

    // Three points: the empty fourth reference becomes current, and a message says that the fit
    // takes two or five points.
    const char* three[] = {"4.01", "6.86", "9.18", "", ""};
    for (int i = 0; i < 5; ++i) w.set_cell(1, i + 1, QString::fromLatin1(three[i]));
    QTest::mouseClick(w.BitBtn5, Qt::LeftButton);
    QCOMPARE(r.main().status_text(), QStringLiteral("Ошибка ввода"));
    QCOMPARE(w.StringGrid3->currentRow(), 3);  // the grid's header is not a row of its own
    QCOMPARE(w.StringGrid3->currentColumn(), 0);
    QCOMPARE(r.prompts.messages.size(), told + 2);
    QVERIFY(r.prompts.messages.last().contains(QStringLiteral("по двум точкам")));
    QVERIFY(r.prompts.messages.last().contains(QStringLiteral("Заполнено эталонов: 3")));
    QCOMPARE(w.coef(0), a0);

    // "Корр. А0" against a reading that is not a number.
    w.Edit5->setText(QStringLiteral("7"));
    r.controller().on_event(ev::CalibrationLive{1, "       Nan"});
    QTest::mouseClick(w.BitBtn10, Qt::LeftButton);
    QCOMPARE(r.main().status_text(), QStringLiteral("Ошибка ввода"));
    QCOMPARE(w.coef(0), a0);

    // OK with a coefficient that is not a 4-byte float: that row becomes current, nothing
    // reaches the clipboard or the slot.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    w.set_coef(1, QStringLiteral("1e39"));
    r.prompts.answer = true;
    QTest::mouseClick(w.BitBtn6, Qt::LeftButton);
    QCOMPARE(r.main().status_text(), QStringLiteral("Ошибка ввода"));
    QCOMPARE(w.StringGrid4->currentRow(), 1);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    QCOMPARE(r.st->model.slots[4].inv_a1[1], 1.0f);
}

// OK whose object file cannot be written (a folder stands in its place): the operator is told,
// the slot keeps the points it had, and neither the clipboard nor the coefficients change. Once
// the file can be written again, OK goes through.
void CalibrationTest::ok_with_the_file_not_written_goes_no_further() {
    Folder f;
    write_demo_folder(f);
    Running r;
    QVERIFY(r.start({kTestService}));
    CalibrationTable& w = r.windows->calibration1();
    w.openFor(4);
    const std::string object = f.file(kDemoObjectFile);
    const std::string kept = f.file("kept.dt");
    QVERIFY(std::rename(object.c_str(), kept.c_str()) == 0);
    QVERIFY(QDir().mkpath(QString::fromStdString(object + "/inside")));
    const qsizetype told = r.prompts.messages.size();
    const Tslot& s = r.st->model.slots[4];
    const std::string ref_before = s.clb[1][1][1].str();

    w.set_cell(1, 1, QStringLiteral("4.01"));
    w.set_cell(2, 1, QStringLiteral("1234"));
    w.set_coef(1, QStringLiteral("500.0"));
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    r.prompts.answer = true;
    QTest::mouseClick(w.BitBtn6, Qt::LeftButton);
    QCOMPARE(r.main().status_text(), QStringLiteral("Файл объекта не записан"));
    QCOMPARE(r.prompts.messages.size(), told + 1);
    QCOMPARE(s.clb[1][1][1].str(), ref_before);
    QCOMPARE(s.inv_a1[1], 1.0f);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    QCOMPARE(w.cell(1, 1), QStringLiteral("4.01"));  // the window keeps what was typed

    QVERIFY(QDir(QString::fromStdString(object)).removeRecursively());
    QVERIFY(std::rename(kept.c_str(), object.c_str()) == 0);
    QTest::mouseClick(w.BitBtn6, Qt::LeftButton);
    QCOMPARE(s.clb[1][1][1].str(), std::string("4.01"));
    QCOMPARE(s.inv_a1[1], 500.0f);
    DeviceModel back;
    QVERIFY(rdf_tip(f.file(kDemoTypesFile), back).ok());
    QVERIFY(rdf_cfg(object, back).ok());
    QCOMPARE(back.slots[4].clb[2][1][1].str(), std::string("1234"));
}

QTEST_MAIN(CalibrationTest)
#include "calibration_test.moc"
