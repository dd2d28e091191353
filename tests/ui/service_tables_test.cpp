// SPDX-License-Identifier: GPL-3.0-or-later
// The sensor settings table, the parameters table and the thresholds window: real windows
// (offscreen) over the demo object; end to end with the simulated instruments on a real
// pseudo-terminal.
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include "comm/frame.h"
#include "comm/instrument_cmds.h"
#include "comm/pty.h"
#include "sim/sim_driver.h"
#include "sim/sim_line.h"
#include "ui/setup/parameters_table.h"
#include "ui/setup/sensor_settings_table.h"
#include "ui/setup/thresholds_window.h"
#include "ui_fixture.h"

using namespace uitest;

namespace {

QString cell(QTableWidget* g, int col, int row) {
    QTableWidgetItem* it = g->item(row, col);
    return it ? it->text() : QStringLiteral("<none>");
}

bool editable(QTableWidget* g, int col, int row) {
    return g->item(row, col)->flags() & Qt::ItemIsEditable;
}

// A sensor name as the instrument keeps it: 14 display codes, padded, back as text.
std::string on_display(const std::string& text) {
    uint8_t codes[14] = {};
    txt2dev(text, 14, codes, sizeof codes, 0);
    return dev2txt(codes, sizeof codes, 0, 14);
}

QByteArray file_bytes(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

void type_into(QTableWidget* g, int col, int row, const QString& text) {
    g->item(row, col)->setText(text);
}

// Records every command the engine sends.
struct Requests : QObject {
    QList<QPair<int, int>> sent;  // slot, command
    explicit Requests(StationController& c) {
        connect(&c, &StationController::engineEvent, this, [this](const EngineEvent& e) {
            if (const auto* r = std::get_if<ev::RequestSent>(&e))
                sent << qMakePair(r->slot, static_cast<int>(r->command));
        });
    }
    bool any(int command) const {
        for (const auto& s : sent)
            if (s.second == command) return true;
        return false;
    }
};

}  // namespace

class ServiceTablesTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void sensor_table_laid_out_from_the_slot();
    void parameters_table_laid_out_from_the_type();
    void thresholds_laid_out_from_findtip();
    void invalid_cells_are_refused_and_nothing_is_saved_or_posted();
    void outside_service_mode_the_file_is_saved_and_nothing_is_sent();
    void end_to_end_with_the_simulated_generic_instrument();
};

void ServiceTablesTest::sensor_table_laid_out_from_the_slot() {
    Folder f;
    write_ini(f);
    write_program_settings(f.file(kSettingsFileName), demo_settings());
    write_types(f.file(kDemoTypesFile));
    write_object(f.file(kDemoObjectFile), [](DeviceModel& m) {
        m.slots[4].por1[1] = -2.0f;
        m.slots[4].a2x1e4[1] = 0.0037f;
    });
    Running r;
    QVERIFY(r.start({kTestService}));
    // The generic panel's menu opens the table for its instrument.
    QMenu* menu = r.panel(4).attached_menu();
    QVERIFY(menu);
    QAction* item = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("Настройка")) item = a;
    QVERIFY(item);
    item->trigger();
    SensorSettingsTable& w = r.windows->sensor_settings();
    QVERIFY(w.isVisible());
    QCOMPARE(w.slot, 4);
    QCOMPARE(w.windowTitle(), QStringLiteral("Настройка: Сброс"));
    QTableWidget* g = w.StringGrid1;
    // Every text in full, "дроб." and 1/A1 included.
    QCOMPARE(cut_text(w.StringGrid1), QString());
    QCOMPARE(g->rowCount(), 4);  // three sensors and the header
    QCOMPARE(g->columnCount(), 11);
    QCOMPARE(g->height(), 104);
    QCOMPARE(w.BitBtn1->y(), 127);
    QCOMPARE(w.BitBtn2->geometry(), QRect(440, 127, 241, 25));
    QCOMPARE(w.height(), 187);
    const QStringList header = {"",     "Название", "Обозн.", "дроб.",    "ПОР1", "ПОР2",
                                "ПОР3", "А0",       "1/A1",   "А2*10000", "flt"};
    const QStringList row1 = {"1",     "Кислотность", "pH",     "2",          "-2.00", "7.00",
                              "12.00", "0.0000",      "1.0000", "0.00370000", "3"};
    const QStringList row3 = {"3",   "Напряжение", "U,мВ",   "0",          "-500", "0",
                              "500", "0.0000",     "1.0000", "0.00000000", "1"};
    const int widths[] = {30, 127, 72, 36, 57, 56, 53, 56, 55, 87, 38};
    for (int c = 0; c < 11; ++c) {
        QCOMPARE(cell(g, c, 0), header[c]);
        QCOMPARE(cell(g, c, 1), row1[c]);
        QCOMPARE(cell(g, c, 3), row3[c]);
        // The designed widths are the least; a column is wider where its text needs it.
        QVERIFY2(g->columnWidth(c) >= widths[c], qPrintable(header[c]));
        QCOMPARE(editable(g, c, 0), false);
        QCOMPARE(editable(g, c, 2), c != 0);
    }
    // The widened columns still fit the grid: no scroll bar hides a row.
    int total = 0;
    for (int c = 0; c < 11; ++c) total += g->columnWidth(c);
    QVERIFY2(total <= g->viewport()->width(), qPrintable(QString::number(total)));
}

void ServiceTablesTest::parameters_table_laid_out_from_the_type() {
    Folder f;
    write_demo_folder(f);
    Running r;
    QVERIFY(r.start({kTestService}));
    ParametersTable& w = r.windows->parameters();
    w.openFor(4);
    QVERIFY(w.isVisible());
    QCOMPARE(w.windowTitle(), QStringLiteral("Параметры: Сброс"));
    QTableWidget* g = w.StringGrid1;
    QCOMPARE(g->rowCount(), 6);
    QCOMPARE(g->geometry(), QRect(8, 8, 433, 241));
    const QStringList names = {"Параметры",  "Адрес прибора", "Период опроса, с",
                               "Уставка pH", "Гистерезис",    "Яркость"};
    const QStringList values = {"Значения", "4", "10", "7.25", "0.10", "5"};
    for (int k = 0; k < 6; ++k) {
        QCOMPARE(cell(g, 0, k), names[k]);
        QCOMPARE(cell(g, 1, k), values[k]);
        QCOMPARE(editable(g, 0, k), false);
        QCOMPARE(editable(g, 1, k), k != 0);
    }
    QCOMPARE(w.Memo1->toPlainText(),
             QStringLiteral("Универсальный прибор: pH, температура, напряжение\n"
                            "Показываются первые два сигнала"));
    QVERIFY(w.Memo1->isReadOnly());
    // A model instrument's type has no comment lines beyond its own: the box is refilled.
    r.st->model.types[numtip(r.st->model, 2)].ncom = 0;
    w.openFor(2);
    QCOMPARE(w.Memo1->toPlainText(), QString());
}

void ServiceTablesTest::thresholds_laid_out_from_findtip() {
    Folder f;
    write_demo_folder(f);
    Running r;
    QVERIFY(r.start());
    ThresholdsWindow& w = r.windows->thresholds();
    r.st->model.slots[1].por_min[1] = -2.0f;
    w.openFor(1);  // a PM-330: four visualised signals
    QVERIFY(w.isVisible());
    QCOMPARE(w.windowTitle(), QStringLiteral("Настройка визуализации"));
    QCOMPARE(w.Label1->text(), QStringLiteral("Ввод воды"));
    QCOMPARE(w.Label2->text(), QStringLiteral("PM-330"));
    QTableWidget* g = w.StringGrid1;
    QCOMPARE(g->rowCount(), 5);
    QCOMPARE(g->height(), 130);
    QCOMPARE(w.BitBtn1->geometry(), QRect(280, 193, 65, 25));
    QCOMPARE(w.height(), 253);
    const QStringList header = {"",      "Название сигнала", "ПОРmin", "ПОРmax", "GRmin", "GRmax",
                                "Ц.дел."};
    for (int c = 0; c < 7; ++c) QCOMPARE(cell(g, c, 0), header[c]);
    QCOMPARE(cell(g, 2, 1), QStringLiteral("   -2.0000"));
    QCOMPARE(cell(g, 0, 4), QStringLiteral("4"));
}

void ServiceTablesTest::invalid_cells_are_refused_and_nothing_is_saved_or_posted() {
    Folder f;
    write_demo_folder(f);
    Running r;
    QVERIFY(r.start({kTestService}));
    Requests req(r.controller());
    const std::string file = f.file(kDemoObjectFile);
    const QByteArray before = [&] {
        QFile in(QString::fromStdString(file));
        in.open(QIODevice::ReadOnly);
        return in.readAll();
    }();
    auto file_unchanged = [&] {
        QFile in(QString::fromStdString(file));
        in.open(QIODevice::ReadOnly);
        return in.readAll() == before;
    };

    struct Case {
        QWidget* window;
        QTableWidget* grid;
        QPushButton* button;
        int col, row;
        QString text;
        QString column;
        QString name = {};  // typed into column 1 of the same row first
    };
    auto& sens = r.windows->sensor_settings();
    auto& par = r.windows->parameters();
    auto& thr = r.windows->thresholds();
    const Case cases[] = {
        {&sens, sens.StringGrid1, sens.BitBtn2, 5, 2, "7,5", "ПОР2"},
        {&sens, sens.StringGrid1, sens.BitBtn2, 3, 1, "2.5", "дроб."},
        {&par, par.StringGrid1, par.BitBtn2, 1, 3, "6,7", "Значения"},
        {&par, par.StringGrid1, par.BitBtn2, 1, 2, "10x", "Значения"},
        {&thr, thr.StringGrid1, thr.BitBtn1, 3, 2, "12,5", "ПОРmax", "Новое имя"},
    };
    for (const Case& c : cases) {
        QMetaObject::invokeMethod(c.window, "openFor", Q_ARG(int, 4));
        type_into(c.grid, c.col, c.row, c.text);
        if (!c.name.isEmpty()) type_into(c.grid, 1, c.row, c.name);
        c.button->click();
        const QString status = r.main().status_text();
        QVERIFY2(status.startsWith(
                     QStringLiteral("Ошибка ввода: строка %1, «%2»").arg(c.row).arg(c.column)),
                 qPrintable(status));
        QVERIFY(c.window->isVisible());
        QCOMPARE(c.grid->currentRow(), c.row);
        QCOMPARE(c.grid->currentColumn(), c.col);
        QCOMPARE(cell(c.grid, c.col, c.row), c.text);  // the operator's entry stays
        QVERIFY(file_unchanged());
    }
    r.controller().connectLine();
    QTest::qWait(50);
    QVERIFY(!req.any(kCmdConfigWrite) && !req.any(kCmdParamWrite));
    QCOMPARE(r.engine().pending(), uint8_t{0});
    // The threshold row before the bad cell was stored, as the table is read in order.
    QCOMPARE(r.st->model.slots[4].signame[2].str(), std::string("Новое имя"));
}

void ServiceTablesTest::outside_service_mode_the_file_is_saved_and_nothing_is_sent() {
    auto pty = PtyPair::open();
    QVERIFY(pty.ok());
    Folder f;
    write_demo_folder(f, pty->slave_path());
    Running r;
    QVERIFY(r.start());  // no service code
    r.controller().set_tick_interval(10);
    r.action("N9")->trigger();
    auto& w = r.windows->parameters();
    w.openFor(4);
    type_into(w.StringGrid1, 1, 1, "9");
    w.BitBtn2->click();
    // The window passes the entry on, closes and shows the outcome; that the file keeps it and
    // nothing is sent is the write's own story (the core's tests).
    QVERIFY(!w.isVisible());
    QVERIFY(r.main().status_text().contains(QStringLiteral("только в сервисном режиме")));
    QCOMPARE(r.st->model.slots[4].parval[1].str(), std::string("9"));
    // Not connected: the write saves, says so and stays open.
    r.action("N5")->trigger();
    w.openFor(4);
    w.BitBtn2->click();
    QVERIFY(w.isVisible());
    QCOMPARE(r.main().status_text(), QStringLiteral("Соединение не установлено"));
}

void ServiceTablesTest::end_to_end_with_the_simulated_generic_instrument() {
    DemoLine sim;
    auto& [pty, sim_model, line, driver] = sim;
    driver.start();

    Folder f;
    write_demo_folder(f, pty->slave_path());
    Running r;
    QVERIFY(r.start({kTestService}));
    r.controller().set_tick_interval(10);
    r.action("N9")->trigger();
    QVERIFY(r.engine().connected());
    const Ttip& type = r.st->model.types[numtip(r.st->model, 4)];
    auto sim_slot = [&] {
        return driver.locked([&] {
            Tslot s;
            const auto& b = line.at(4).settings;
            decode_settings_block(type, b.data(), b.size(), s);
            return s;
        });
    };

    // A sensor setting: the table writes it, the instrument keeps it.
    auto& sens = r.windows->sensor_settings();
    sens.openFor(4);
    type_into(sens.StringGrid1, 1, 2, "Темп. воды");
    type_into(sens.StringGrid1, 5, 2, " 31.5");
    type_into(sens.StringGrid1, 10, 3, "$0A");
    sens.BitBtn2->click();
    // The window waits for the instrument's answer, then closes with the outcome in the
    // status line.
    QVERIFY(sens.isVisible());
    QCOMPARE(sens.LabelState->text(), QStringLiteral("Прибор 4: запись настройки…"));
    QTRY_VERIFY_WITH_TIMEOUT(!sens.isVisible(), kLongWaitMs);
    QCOMPARE(r.main().status_text(), QStringLiteral("Прибор 4: настройка записана"));
    QCOMPARE(sens.LabelState->text(), QStringLiteral("Прибор 4: настройка записана"));
    QVERIFY(sim_slot().por2[2] == 31.5f);
    Tslot s = sim_slot();
    QCOMPARE(s.sname[2].str(), on_display("Темп. воды"));
    QCOMPARE(int(s.flt[3]), 10);

    // A BYTE, an INTEGER and a REAL parameter.
    auto& par = r.windows->parameters();
    par.openFor(4);
    type_into(par.StringGrid1, 1, 1, "300");    // BYTE: 44 reaches the instrument
    type_into(par.StringGrid1, 1, 2, "-1200");  // INTEGER
    type_into(par.StringGrid1, 1, 3, "6.85");   // REAL
    par.BitBtn2->click();
    QVERIFY(par.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!par.isVisible(), kLongWaitMs);
    QCOMPARE(r.main().status_text(), QStringLiteral("Прибор 4: параметры записаны"));
    QCOMPARE(par.LabelState->text(), QStringLiteral("Прибор 4: параметры записаны"));
    QVERIFY(sim_slot().parval[3] == "    6.8500");
    s = sim_slot();
    QCOMPARE(s.parval[1].str(), std::string("44"));
    QCOMPARE(s.parval[2].str(), std::string("-1200"));
    QCOMPARE(r.st->model.slots[4].parval[1].str(), std::string("300"));

    // The station forgets; reading brings the instrument's values back into both tables.
    Tslot& mine = r.st->model.slots[4];
    mine.por2[2] = 0;
    mine.sname[2] = "x";
    for (int k = 1; k <= 3; ++k) mine.parval[k] = "0";
    sens.openFor(4);
    par.openFor(4);
    QCOMPARE(cell(sens.StringGrid1, 5, 2), QStringLiteral("0.0"));
    sens.BitBtn1->click();
    QTRY_COMPARE_WITH_TIMEOUT(cell(sens.StringGrid1, 5, 2), QStringLiteral("31.5"), kLongWaitMs);
    QCOMPARE(cell(sens.StringGrid1, 1, 2), QString::fromStdString(on_display("Темп. воды")));
    QCOMPARE(cell(sens.StringGrid1, 10, 3), QStringLiteral("10"));
    // The settings answer carries the parameters too: the shown parameters table follows.
    QCOMPARE(cell(par.StringGrid1, 1, 1), QStringLiteral("44"));
    QCOMPARE(cell(par.StringGrid1, 1, 2), QStringLiteral("-1200"));
    QCOMPARE(cell(par.StringGrid1, 1, 3), QStringLiteral("    6.8500"));
    for (int k = 1; k <= 3; ++k) mine.parval[k] = "0";
    par.openFor(4);
    par.BitBtn1->click();
    QTRY_COMPARE_WITH_TIMEOUT(cell(par.StringGrid1, 1, 3), QStringLiteral("    6.8500"),
                              kLongWaitMs);
    QCOMPARE(par.LabelState->text(), QStringLiteral("Прибор 4: параметры прочитаны"));

    // Thresholds: the first signal's low threshold above anything it reads turns its live
    // field red within two poll answers, and the object file keeps the new thresholds.
    auto& thr = r.windows->thresholds();
    int polls_of_4 = 0;
    QObject::connect(&r.controller(), &StationController::pollDecoded, &thr, [&](int slot, int) {
        if (slot == 4) ++polls_of_4;
    });
    r.st->model.slots[4].por_min[1] = -1000.0f;
    r.st->model.slots[4].por_max[1] = 1000.0f;
    QTRY_VERIFY_WITH_TIMEOUT(!r.panel(4).field_red(1), kLongWaitMs);
    thr.openFor(4);
    type_into(thr.StringGrid1, 2, 1, "900");
    type_into(thr.StringGrid1, 3, 1, "1e3");
    type_into(thr.StringGrid1, 1, 2, "Температура воды");
    polls_of_4 = 0;
    thr.BitBtn1->click();
    QVERIFY(!thr.isVisible());
    QCOMPARE(r.main().status_text(), QStringLiteral("ОK!"));
    QTRY_VERIFY_WITH_TIMEOUT(r.panel(4).field_red(1), kLongWaitMs);
    QVERIFY2(polls_of_4 <= 2, qPrintable(QString::number(polls_of_4)));
    DeviceModel back;
    QVERIFY(rdf_tip(f.file(kDemoTypesFile), back).ok());
    QVERIFY(rdf_cfg(f.file(kDemoObjectFile), back).ok());
    QCOMPARE(back.slots[4].por_min[1], 900.0f);
    QCOMPARE(back.slots[4].por_max[1], 1000.0f);
    QCOMPARE(back.slots[4].signame[2].str(), std::string("Температура воды"));

    // A refusing instrument: the window stays open and says so, and so does the status line;
    // the object file and the slot stay as they were. Closed meanwhile by the operator, a
    // message says so.
    driver.locked([&] { line.at(4).faults.refuse = 2; });
    par.openFor(4);
    const QByteArray file_before = file_bytes(f.file(kDemoObjectFile));
    const std::string par_before = r.st->model.slots[4].parval[2].str();
    type_into(par.StringGrid1, 1, 2, "-1300");
    const qsizetype told = r.prompts.messages.size();
    par.BitBtn2->click();
    const QString refused =
        QStringLiteral("Прибор 4 не принял параметры (код ответа 2); файл объекта не изменён");
    QTRY_COMPARE_WITH_TIMEOUT(par.LabelState->text(), refused, kLongWaitMs);
    QVERIFY(par.isVisible());
    QCOMPARE(r.main().status_text(), refused);
    QCOMPARE(r.prompts.messages.size(), told);
    QCOMPARE(file_bytes(f.file(kDemoObjectFile)), file_before);
    QCOMPARE(r.st->model.slots[4].parval[2].str(), par_before);
    QCOMPARE(cell(par.StringGrid1, 1, 2), QStringLiteral("-1300"));  // the entry stays
    par.BitBtn2->click();
    par.close();
    QTRY_COMPARE_WITH_TIMEOUT(r.prompts.messages.size(), told + 1, kLongWaitMs);
    QCOMPARE(r.prompts.messages.last(), refused);
    // A silent one: the read gives up and the window says which instrument did not answer.
    driver.locked([&] {
        line.at(4).faults.refuse = 0;
        line.at(4).faults.silent = true;
    });
    sens.openFor(4);
    sens.BitBtn1->click();
    QTRY_COMPARE_WITH_TIMEOUT(sens.LabelState->text(),
                              QStringLiteral("Прибор 4 не ответил на чтение настройки"),
                              kLongWaitMs);
    r.action("N5")->trigger();
    driver.stop();
}

QTEST_MAIN(ServiceTablesTest)
#include "service_tables_test.moc"
