// SPDX-License-Identifier: GPL-3.0-or-later
// The object configuration window, the device-types master and the modem window, over real
// files and windows (offscreen); auto-detection and the modem dialogue end to end with the
// simulated instruments and modem on a pseudo-terminal.
#include "ui/setup/object_window.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

#include "comm/frame.h"
#include "comm/instrument_cmds.h"
#include "comm/pty.h"
#include "model/codec.h"
#include "sim/sim_driver.h"
#include "sim/sim_line.h"
#include "sim/sim_modem.h"
#include "ui/setup/types_master.h"
#include "ui/station/modem_window.h"
#include "ui_fixture.h"

using namespace uitest;

namespace {

// Fails the test through QVERIFY when the cell has no item, instead of creating one, so a write
// can only land in a cell the window itself set up; QVERIFY returns from this helper only, so the
// caller goes on, but the failure is already recorded.
void set_cell(QTableWidget* g, int row, int col, const QString& text) {
    QTableWidgetItem* item = g->item(row, col);
    QVERIFY(item);
    item->setText(text);
}

// A cell with no item reads as an empty string, so comparing with QString() treats missing and
// blank cells alike.
QString cell(QTableWidget* g, int row, int col) {
    QTableWidgetItem* item = g->item(row, col);
    return item ? item->text() : QString();
}

// Runs kalvorctl and gives its JSON answer.
QJsonObject kalvorctl(const QStringList& args) {
    // The wait result is not checked; output that is not a JSON object parses to an empty
    // QJsonObject, so a failed run shows up in the caller's QCOMPAREs rather than here.
    QProcess p;
    p.start(QStringLiteral(KALVORCTL_PATH), args);
    p.waitForFinished(20000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// With KALVOR_TEST_SHOTS set, a picture of the window goes into that folder.
void shot(QWidget& w, const char* name) {
    // Nothing is saved when the variable is unset or empty; otherwise the file is
    // <dir>/<name>.png, e.g. "master.png".
    const QString dir = qEnvironmentVariable("KALVOR_TEST_SHOTS");
    if (!dir.isEmpty()) w.grab().save(dir + QLatin1Char('/') + QLatin1String(name) + ".png");
}

// Chooses `type` for the composition grid's row through its popup menu.
void choose_type(ObjectWindow& o, int row, const QString& type) {
    // Column 2 is made current so the popup acts on that row's type cell; the context-menu signal
    // is emitted directly rather than through a mouse event, and the menu is closed afterwards so
    // it does not stay open for the next row.
    o.StringGrid1->setCurrentCell(row, 2);
    Q_EMIT o.StringGrid1->customContextMenuRequested(QPoint(5, 5));
    QAction* found = nullptr;
    for (QAction* a : o.PopupMenu1->actions())
        if (a->text() == type) found = a;
    QVERIFY2(found, qPrintable(type));
    found->trigger();
    o.PopupMenu1->close();
}

// Unlike choose_type, every action whose text matches is triggered and no match is not reported
// here; a wrong type would show only in the later checks of the saved types file.
void param_type(TypesMaster& t, int row, const char* type) {
    t.StringGrid3->setCurrentCell(row, 1);
    auto* popup = t.findChild<QMenu*>(QStringLiteral("PopupMenu2"));
    QVERIFY(popup);
    for (QAction* a : popup->actions())
        if (a->text() == QLatin1String(type)) a->trigger();
}

}  // namespace

// QTest runs each private slot as its own test, in declaration order; each slot builds its own
// Folder and Running, so no state carries from one to the next.
class ObjectWindowTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void a_plant_from_nothing();
    void master_needs_the_master_code();
    void copy_keeps_the_shown_type_and_an_unused_number_can_be_left();
    void auto_detection_fills_the_composition();
    void auto_detection_keeps_instruments_found_again_and_reads_changed_ones();
    void a_legacy_object_resaves_unchanged_and_only_edited_cells_are_checked();
    void modem_window_redials_and_hangs_up();
};

// The three runs share one Folder: the first creates the types with master access, the second
// creates the object, the third starts on both; between them kalvorctl checks what reached the
// files.
void ObjectWindowTest::a_plant_from_nothing() {
    // The pseudo-terminal only gives the ini a real device path to open; no simulator is attached
    // in this test.
    auto pty = PtyPair::open();
    QVERIFY2(pty.ok(), pty.error().c_str());
    Folder f;
    write_ini(f, pty->slave_path());

    // First run: no types, no object. The master makes the four types and saves them.
    {
        // Each run lives in its own block, so its Running is destroyed before the settings file is
        // read below and before the next run starts.
        Running r;
        QVERIFY(r.start({kTestService, kTestMaster}));
        QCOMPARE(r.st->model.ntypes, uint16_t{0});
        // Cleared here so that the last message checked after saving can only come from the save.
        r.prompts.messages.clear();
        r.action("N2")->trigger();
        ObjectWindow& o = r.windows->object_window();
        QVERIFY(o.isVisible());
        QCOMPARE(o.toolTip(), QStringLiteral("СОХР.НАЧ.КОНФ."));
        o.PageControl1->setCurrentIndex(2);
        QCOMPARE(o.PageControl1->tabText(2), QStringLiteral("Мастер типов устройств"));
        TypesMaster& t = *o.master;
        QVERIFY(t.contents->isVisible());
        // Row counts include a header row: 21 rows hold PM-330's 20 parameters.
        t.BitBtn5->click();  // Clear: the default PM-330 as type 1 of 1
        QCOMPARE(t.Edit1->text(), QStringLiteral("PM-330"));
        QCOMPARE(t.StringGrid3->rowCount(), 21);
        // Going to the unused type 2 stores the page as type 1; back on type 1, each "Copy"
        // makes a new last type of the page.
        t.SpinEdit3->setValue(2);
        QCOMPARE(t.Edit1->text(), QString());
        t.SpinEdit3->setValue(1);
        QCOMPARE(t.Edit1->text(), QStringLiteral("PM-330"));
        // After the two passes types 2 and 3 are PM-310 and PM-320, each a copy of PM-330, which
        // is why PM-310 later reports npar 20.
        for (const char* model : {"PM-310", "PM-320"}) {
            t.BitBtn2->click();  // Copy: a new last type, shown
            t.Edit1->setText(QString::fromLatin1(model));
            t.SpinEdit3->setValue(1);  // stores the page into the copy, shows type 1
        }
        QCOMPARE(r.st->model.types[1].name, std::string("PM-330"));
        QCOMPARE(r.st->model.types[3].name, std::string("PM-320"));
        // The third copy becomes type 4: SpinEdit3 is the shown type and SpinEdit2 the type count,
        // both 4.
        t.BitBtn2->click();
        QCOMPARE(t.SpinEdit3->value(), 4);
        QCOMPARE(t.SpinEdit2->value(), 4);
        t.Edit1->setText(QStringLiteral("m-gen"));
        // The copy is reshaped; with one header row, StringGrid3 then has 4 rows for three
        // parameters and StringGrid4 2 rows for one entry, matching the nsens, npar and ndis later
        // read from the file.
        t.SpinEdit4->setValue(3);
        t.SpinEdit5->setValue(3);
        t.SpinEdit6->setValue(3);
        t.SpinEdit7->setValue(1);
        QCOMPARE(t.StringGrid3->rowCount(), 4);
        QCOMPARE(t.StringGrid4->rowCount(), 2);
        // Row 3 of StringGrid2 is the third sensor, read back later as sensors[2] of slot 4.
        set_cell(t.StringGrid2, 3, 1, QStringLiteral("Давление"));
        set_cell(t.StringGrid2, 3, 2, QStringLiteral("P"));
        // One parameter of each of BYTE, INTEGER and REAL; the file is later checked to hold each
        // type and value.
        const char* params[3][3] = {
            {"Режим", "BYTE", "2"}, {"Смещение", "INTEGER", "-300"}, {"Уставка", "REAL", "6.25"}};
        for (int k = 1; k <= 3; ++k) {
            set_cell(t.StringGrid3, k, 1, QString::fromUtf8(params[k - 1][0]));
            param_type(t, k, params[k - 1][1]);
            set_cell(t.StringGrid3, k, 3, QString::fromUtf8(params[k - 1][2]));
        }
        set_cell(t.StringGrid4, 1, 1, QStringLiteral("Авария"));
        t.Memo1->setPlainText(QStringLiteral("Датчик общего вида"));

        t.PageControl2->setCurrentWidget(t.StringGrid3);
        shot(o, "master");
        // A wrong cell: nothing is stored or written, the entry stays and is named.
        set_cell(t.StringGrid3, 3, 3, QStringLiteral("6,25"));
        // The queued answer "pHtip" becomes pHtip.tp, so the extension is added by the save.
        r.prompts.files << QString::fromStdString(f.file("pHtip"));
        t.BitBtn6->click();
        QVERIFY(!QFile::exists(QString::fromStdString(f.file("pHtip.tp"))));
        QVERIFY(o.LabelState->text().contains(QStringLiteral("строка 3, «Значение»: не число")));
        QCOMPARE(r.main().status_text(), o.LabelState->text());
        QCOMPARE(cell(t.StringGrid3, 3, 3), QStringLiteral("6,25"));
        QCOMPARE(t.PageControl2->currentWidget(), t.StringGrid3);
        set_cell(t.StringGrid3, 3, 3, QStringLiteral("6.25"));
        t.BitBtn6->click();
        QVERIFY(QFile::exists(QString::fromStdString(f.file("pHtip.tp"))));
        // Saving types ends with a restart request and hides the main window, so the run is over.
        QCOMPARE(r.prompts.messages.last(), QStringLiteral("Требуется перезапуск программы"));
        QVERIFY(!r.main().isVisible());
    }
    // The settings now point at the new types file, which is how the next run finds four types.
    QCOMPARE(read_settings(f.file(kSettingsFileName)).settings.tipfile, f.file("pHtip.tp"));

    // Second run: the types are there, the object is not; "Создать" makes it.
    {
        Running r;
        // Without kTestMaster the master tab is closed ("Доступ закрыт"), as the master-code test
        // checks case by case.
        QVERIFY(r.start({kTestService}));
        QCOMPARE(r.st->model.ntypes, uint16_t{4});
        // The first message reports that no object file noname.dt was found and names the menu
        // path to create one.
        QVERIFY(!r.prompts.messages.isEmpty());
        QCOMPARE(r.prompts.messages.first(),
                 QStringLiteral("В текущем каталоге не найден файл конфигурации объекта "
                                "noname.dt  Создайте его с помощью: ОБЪЕКТ\\СОЗДАТЬ."));
        QCOMPARE(r.visible_items("N1"), (QStringList{"Создать", "Выбрать", "Сохранить как",
                                                     "Редактировать", "Настр.изображ."}));
        r.prompts.messages.clear();
        r.action("N2")->trigger();
        ObjectWindow& o = r.windows->object_window();
        QCOMPARE(o.PageControl1->tabText(2), QStringLiteral("Доступ закрыт"));
        // A new object starts as NONAME at 19200 with one PM-330 row.
        QCOMPARE(o.Editnam->text(), QStringLiteral("NONAME"));
        QCOMPARE(o.ComboBod->currentText(), QStringLiteral("19200"));
        QCOMPARE(o.Spinkvo->value(), 1);
        QCOMPARE(cell(o.StringGrid1, 1, 2), QStringLiteral("PM-330"));
        o.Editnam->setText(QStringLiteral("Цех 5"));
        // The combos are set by index; the object dump later reports speed 1 and com 1 for these
        // choices.
        o.ComboBod->setCurrentIndex(1);
        o.Editinimod->setText(QStringLiteral("ATZ"));
        o.ComboNum->setCurrentIndex(1);
        // Four devices give five rows: header plus one per device.
        o.Spinkvo->setValue(4);
        QCOMPARE(o.StringGrid1->rowCount(), 5);
        // The third row's poll flag is 0, so only three panels are shown after saving.
        const char* rows[4][4] = {{"pH-330 ванна", "PM-330", "1", "data/pH1/"},
                                  {"pH-310 сток", "PM-310", "1", "data/pH2/"},
                                  {"pH-320 бак", "PM-320", "0", "data/pH3/"},
                                  {"Давление", "m-gen", "1", "data/P4/"}};
        for (int row = 1; row <= 4; ++row) {
            set_cell(o.StringGrid1, row, 1, QString::fromUtf8(rows[row - 1][0]));
            choose_type(o, row, QString::fromUtf8(rows[row - 1][1]));
            set_cell(o.StringGrid1, row, 3, QString::fromUtf8(rows[row - 1][2]));
            set_cell(o.StringGrid1, row, 4, QString::fromUtf8(rows[row - 1][3]));
        }
        QCOMPARE(cell(o.StringGrid1, 4, 2), QStringLiteral("m-gen"));

        shot(o, "composition");
        o.PageControl1->setCurrentIndex(0);
        shot(o, "properties");
        // Wrong entries are refused one after the other; nothing is written meanwhile.
        set_cell(o.StringGrid1, 2, 2, QStringLiteral("PM-31"));
        r.prompts.files << QString::fromStdString(f.file("plant"));
        o.BitBtn1->click();
        QVERIFY(o.LabelState->text().contains(QStringLiteral("строка 2, «Тип»")));
        QCOMPARE(o.PageControl1->currentIndex(), 1);
        QCOMPARE(o.StringGrid1->currentRow(), 2);
        QCOMPARE(r.prompts.files.size(), qsizetype{1});  // no dialog was opened
        choose_type(o, 2, QStringLiteral("PM-310"));
        // A 95-digit phone number is refused and the properties tab (index 0) is shown; clearing
        // it leaves the phone empty in the file.
        o.Edittlf->setText(QString(95, QLatin1Char('5')));
        o.BitBtn1->click();
        QVERIFY(o.LabelState->text().contains(QStringLiteral("«Номер телефона»")));
        QCOMPARE(o.PageControl1->currentIndex(), 0);
        o.Edittlf->clear();
        QVERIFY(!QFile::exists(QString::fromStdString(f.file("plant.dt"))));

        // The same queued answer "plant" is now used, giving plant.dt; the window closes, the
        // title takes the object name and the port is opened.
        o.BitBtn1->click();
        QVERIFY(QFile::exists(QString::fromStdString(f.file("plant.dt"))));
        QVERIFY(!o.isVisible());
        QVERIFY(r.prompts.messages.isEmpty());
        QCOMPARE(r.main().windowTitle(), QStringLiteral("Kalvor ver1.2 - Цех 5"));
        QVERIFY(r.controller().port_open());
        QVERIFY(r.settle());
        QCOMPARE(r.shown_panels(), 3);  // the PM-320 is not polled
        // Model slots and parameters are indexed from 1: slot 4's parval[2] is the second
        // parameter, -300, while the JSON arrays below are indexed from 0.
        QCOMPARE(r.st->model.slots[4].parval[2], "-300");
        r.main().close();
    }

    // The files hold exactly what was entered.
    const QString dt = QString::fromStdString(f.file("plant.dt"));
    const QString tp = QString::fromStdString(f.file("pHtip.tp"));
    // kalvorctl dumps the saved types file as JSON, read independently of the window.
    const QJsonObject types = kalvorctl({"types", tp});
    QCOMPARE(types["ntypes"].toInt(), 4);
    const QJsonArray tl = types["types"].toArray();
    QStringList names;
    // The names come in type-number order, 1 to 4.
    for (const auto& t : tl) names << t.toObject()["name"].toString();
    QCOMPARE(names, (QStringList{"PM-330", "PM-310", "PM-320", "m-gen"}));
    const QJsonObject gen = tl[3].toObject();
    QCOMPARE(gen["nsens"].toInt(), 3);
    QCOMPARE(gen["npar"].toInt(), 3);
    QCOMPARE(gen["ndis"].toInt(), 1);
    QCOMPARE(gen["ncom"].toInt(), 1);
    const QJsonArray gp = gen["params"].toArray();
    QCOMPARE(gp[0].toObject()["type"].toString(), QStringLiteral("BYTE"));
    QCOMPARE(gp[1].toObject()["type"].toString(), QStringLiteral("INTEGER"));
    QCOMPARE(gp[1].toObject()["value"].toString(), QStringLiteral("-300"));
    QCOMPARE(gp[2].toObject()["type"].toString(), QStringLiteral("REAL"));
    QCOMPARE(gp[2].toObject()["value"].toString(), QStringLiteral("6.25"));
    QCOMPARE(gp[2].toObject()["name"].toString(), QStringLiteral("Уставка"));
    // tl[1] is PM-310, a copy of PM-330, so it kept all 20 parameters.
    QCOMPARE(tl[1].toObject()["npar"].toInt(), 20);

    // The object dump is given the types file as well as the object file.
    const QJsonObject obj = kalvorctl({"object", dt, "--types", tp});
    QCOMPARE(obj["name"].toString(), QStringLiteral("Цех 5"));
    QCOMPARE(obj["com"].toInt(), 1);
    QCOMPARE(obj["speed"].toInt(), 1);
    QCOMPARE(obj["modem_init"].toString(), QStringLiteral("ATZ"));
    // Empty because the refused 95-digit number was cleared before the successful save.
    QCOMPARE(obj["phone"].toString(), QString());
    QCOMPARE(obj["dial"].toInt(), 1);
    QCOMPARE(obj["devices"].toInt(), 4);
    const QJsonArray comp = obj["composition"].toArray();
    const char* want[4][4] = {{"pH-330 ванна", "PM-330", "1", "data/pH1/"},
                              {"pH-310 сток", "PM-310", "1", "data/pH2/"},
                              {"pH-320 бак", "PM-320", "0", "data/pH3/"},
                              {"Давление", "m-gen", "1", "data/P4/"}};
    for (int i = 0; i < 4; ++i) {
        const QJsonObject row = comp[i].toObject();
        // Composition rows are keyed by the grid's column headers.
        QCOMPARE(row["Имя"].toString(), QString::fromUtf8(want[i][0]));
        QCOMPARE(row["Тип"].toString(), QString::fromUtf8(want[i][1]));
        QCOMPARE(row["Опрос"].toString(), QString::fromUtf8(want[i][2]));
        QCOMPARE(row["Каталог для данных"].toString(), QString::fromUtf8(want[i][3]));
    }
    // JSON index 3 is slot 4; its sensors[2] and parval[2] are the third sensor and the third
    // parameter, 6.25, entered on the m-gen type page.
    const QJsonObject s4 = obj["slots"].toArray()[3].toObject();
    QCOMPARE(s4["name"].toString(), QStringLiteral("Давление"));
    QCOMPARE(s4["sensors"].toArray()[2].toObject()["sname"].toString(), QStringLiteral("Давление"));
    QCOMPARE(s4["parval"].toArray()[2].toString(), QStringLiteral("6.25"));

    // Third run: the station starts on the new plant.
    {
        Running r;
        // With no arguments the settings written earlier lead to plant.dt, and no message is
        // raised.
        QVERIFY(r.start({}));
        QVERIFY2(r.prompts.messages.isEmpty(), qPrintable(r.prompts.messages.join('\n')));
        QCOMPARE(r.st->objfile, f.file("plant.dt"));
        QCOMPARE(r.st->model.obj.kvo, uint16_t{4});
        QCOMPARE(r.main().windowTitle(), QStringLiteral("Kalvor ver1.2 - Цех 5"));
        QCOMPARE(r.shown_panels(), 3);
        QVERIFY(r.controller().port_open());
    }
}

// "Copy" makes a new last type of the page and leaves the type the page came from as it was;
// an unused type number shows an empty page that can be left until it is given a name.
void ObjectWindowTest::copy_keeps_the_shown_type_and_an_unused_number_can_be_left() {
    // The demo folder has four types, so "Copy" makes type 5.
    Folder f;
    write_demo_folder(f);
    Running r;
    QVERIFY(r.start({kTestService, kTestMaster}));
    QCOMPARE(r.st->model.ntypes, uint16_t{4});
    r.action("N6")->trigger();
    ObjectWindow& o = r.windows->object_window();
    o.PageControl1->setCurrentIndex(2);
    TypesMaster& t = *o.master;
    QCOMPARE(t.Edit1->text(), QStringLiteral("PM-330"));
    // The edit is made on type 1's page before copying, yet type 1 keeps PM-330 and only the new
    // type 5 takes the edited name.
    t.Edit1->setText(QStringLiteral("PM-330-2"));
    t.BitBtn2->click();
    QCOMPARE(t.SpinEdit3->value(), 5);
    QCOMPARE(t.SpinEdit2->value(), 5);
    QCOMPARE(t.shown(), 5);
    QCOMPARE(t.Edit1->text(), QStringLiteral("PM-330-2"));
    QCOMPARE(r.st->model.types[5].name, std::string("PM-330-2"));
    // The copy takes PM-330's parameter count of 20.
    QCOMPARE(r.st->model.types[5].npar, uint16_t{20});
    QCOMPARE(r.st->model.types[1].name, std::string("PM-330"));
    shot(o, "master_copy");

    // An unused number: an empty page, nothing left over from type 5, and it can be left.
    t.SpinEdit3->setValue(7);
    QCOMPARE(t.shown(), 7);
    QCOMPARE(t.Edit1->text(), QString());
    QCOMPARE(t.Memo1->toPlainText(), QString());
    QCOMPARE(cell(t.StringGrid2, 1, 1), QString());
    QCOMPARE(cell(t.StringGrid3, 1, 1), QString());
    shot(o, "master_unused");
    t.SpinEdit3->setValue(2);
    QCOMPARE(t.shown(), 2);
    QCOMPARE(t.Edit1->text(), QStringLiteral("PM-310"));
    QVERIFY(type_unused(r.st->model.types[7]));
    QCOMPARE(r.st->model.ntypes, uint16_t{5});

    // Cells typed on a page without a name are not stored, and the operator is told.
    t.SpinEdit3->setValue(8);
    set_cell(t.StringGrid2, 1, 1, QStringLiteral("Давление"));
    t.SpinEdit3->setValue(3);
    QCOMPARE(t.shown(), 3);
    QCOMPARE(r.main().status_text(), QStringLiteral("Тип 8 не сохранён: не задано имя типа"));
    QVERIFY(type_unused(r.st->model.types[8]));

    // Given a name, the page is a type like any other: a wrong cell keeps it there.
    t.SpinEdit3->setValue(9);
    t.Edit1->setText(QStringLiteral("m-new"));
    set_cell(t.StringGrid2, 1, 3, QStringLiteral("x"));
    t.SpinEdit3->setValue(1);
    QCOMPARE(t.SpinEdit3->value(), 9);
    QCOMPARE(t.shown(), 9);
    QVERIFY(o.LabelState->text().contains(QStringLiteral("«дроб.»")));
}

void ObjectWindowTest::master_needs_the_master_code() {
    // Only the service argument followed by exactly the master code opens the master; an extra
    // argument or a wrong code leaves it closed.
    struct Case {
        std::vector<std::string> args;
        bool open;
    };
    const Case cases[] = {
        {{kTestService}, false},
        {{kTestService, kTestMaster}, true},
        {{kTestService, kTestMaster, "x"}, false},
        {{kTestService, "/wrong"}, false},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh folder and program run.
        Folder f;
        write_demo_folder(f);
        Running r;
        QVERIFY(r.start(c.args));
        r.action("N6")->trigger();
        ObjectWindow& o = r.windows->object_window();
        QVERIFY(o.isVisible());
        // On an existing object the tooltip is "СОХР. КОНФИГ.", unlike "СОХР.НАЧ.КОНФ." when the
        // window was opened to create the initial configuration.
        QCOMPARE(o.toolTip(), QStringLiteral("СОХР. КОНФИГ."));
        o.PageControl1->setCurrentIndex(2);
        QCOMPARE(o.PageControl1->tabText(2), c.open ? QStringLiteral("Мастер типов устройств")
                                                    : QStringLiteral("Доступ закрыт"));
        QCOMPARE(o.master->contents->isVisible(), c.open);
        if (c.open) {
            // When open, the master shows the loaded count and type 1 from the model.
            QCOMPARE(o.master->SpinEdit2->value(), int(r.st->model.ntypes));
            QCOMPARE(o.master->Edit1->text(), QString::fromStdString(r.st->model.types[1].name));
        }
    }
}

void ObjectWindowTest::auto_detection_fills_the_composition() {
    // The structured binding gives references to DemoLine's pseudo-terminal, simulator model, line
    // and driver.
    DemoLine sim;
    auto& [pty, sim_model, line, driver] = sim;
    driver.start();

    Folder f;
    write_ini(f, pty->slave_path());
    write_program_settings(f.file(kSettingsFileName), demo_settings());
    write_types(f.file(kDemoTypesFile));
    // The object knows only its first instrument; the line has four.
    write_object(f.file(kDemoObjectFile), [](DeviceModel& m) {
        m.obj.kvo = 1;
        m.comp[1].cells[1] = "?";
    });
    Running r;
    QVERIFY(r.start({kTestService}));
    // A short tick interval keeps the polling dialogue quick enough for the waits below.
    r.controller().set_tick_interval(10);
    // N9 connects, checked through the engine before the window is opened.
    r.action("N9")->trigger();
    QVERIFY(r.engine().connected());
    r.action("N6")->trigger();
    ObjectWindow& o = r.windows->object_window();
    o.PageControl1->setCurrentIndex(1);
    // Four rows are made before detection; row 1 is current, which the button's tooltip reports as
    // "starting with No 1".
    o.Spinkvo->setValue(4);
    o.StringGrid1->setCurrentCell(1, 1);
    QCOMPARE(o.BBtnAutoOp->toolTip(), QStringLiteral("Начиная с No 1"));
    o.BBtnAutoOp->click();
    // Waits up to 40 s for the summary; since no row matches its instrument, all four are reported
    // as read from the instrument.
    QTRY_VERIFY_WITH_TIMEOUT(o.LabelState->text().startsWith(QStringLiteral("Автоопределение:\n")),
                             40000);
    QVERIFY2(o.LabelState->text().count(QStringLiteral("прочитаны из прибора")) == 4,
             qPrintable(o.LabelState->text()));
    for (int row = 1; row <= 4; ++row) {
        // The line belongs to the driver's thread, so the instrument is copied under the driver's
        // lock.
        const SimInstrument in = driver.locked([&] { return line.at(row); });
        // The name comes in the instruments' display codes, as the engine reads it.
        QCOMPARE(cell(o.StringGrid1, row, 1),
                 QString::fromStdString(r.st->model.slots[row].name.str()));
        QVERIFY(!cell(o.StringGrid1, row, 1).trimmed().isEmpty());
        QCOMPARE(cell(o.StringGrid1, row, 2), QString::fromStdString(in.type_name));
        QCOMPARE(cell(o.StringGrid1, row, 3), QStringLiteral("1"));
        // The data folder is derived per row, ending in pH<row>/.
        QVERIFY(cell(o.StringGrid1, row, 4).endsWith(QStringLiteral("pH%1/").arg(row)));
    }
    // Confirmed, the detected plant is the object.
    r.prompts.files << QString::fromStdString(f.file("detected"));
    o.BitBtn1->click();
    QVERIFY2(QFile::exists(QString::fromStdString(f.file("detected.dt"))),
             qPrintable(o.LabelState->text()));
    QCOMPARE(r.st->model.obj.kvo, uint16_t{4});
    QCOMPARE(r.st->model.comp[4].type(), sim_model.comp[4].type());
    r.action("N5")->trigger();
    driver.stop();
}

// The name an instrument answers, as the engine reads it from its display codes.
static std::string answered_name(const std::string& name) {
    // The name makes a round trip through 14 display codes, so the station's stored name equals
    // what detection reads back and the instrument counts as the same one.
    uint8_t codes[14] = {};
    txt2dev(name, 14, codes, sizeof codes, 0);
    return std::string(shown_text(dev2txt(codes, sizeof codes, 0, 14)));
}

// Auto-detection over a known plant: instruments found again at their address with the same
// type and name keep the station's coefficients, data folder and panel place; one whose type
// changed gets its type's defaults and then what the instrument holds; the window says which.
void ObjectWindowTest::auto_detection_keeps_instruments_found_again_and_reads_changed_ones() {
    DemoLine sim;
    auto& [pty, sim_model, line, driver] = sim;
    // What instrument 2 holds differs from any default.
    Tslot held = sim_model.slots[2];
    held.a0[1] = 7.25f;
    held.parval[5] = "12";
    const Ttip& pm310 = sim_model.types[numtip(sim_model, 2)];
    line.at(2).settings = encode_settings_block(pm310, held, 2);
    driver.start();

    Folder f;
    write_ini(f, pty->slave_path());
    write_program_settings(f.file(kSettingsFileName), demo_settings());
    write_types(f.file(kDemoTypesFile));
    // All four names are set to their answered form so they match; slot 1 gets values, a panel
    // place and a folder only the station knows, and row 2's type is set to PM-320 so instrument 2
    // counts as changed.
    write_object(f.file(kDemoObjectFile), [](DeviceModel& m) {
        for (int s = 1; s <= 4; ++s) {
            m.comp[s].cells[1] = answered_name(m.comp[s].name());
            m.slots[s].name = m.comp[s].name();
        }
        m.slots[1].a0[2] = -41.5f;
        m.slots[1].parval[2] = "6.9";
        m.slots[1].pan_x = 333;
        m.slots[1].pan_y = 244;
        m.comp[1].cells[4] = "data/plant1/";
        m.comp[2].cells[2] = "PM-320";  // the station thinks instrument 2 is another model
    });
    Running r;
    QVERIFY(r.start({kTestService}));
    r.controller().set_tick_interval(10);
    r.action("N9")->trigger();
    QVERIFY(r.engine().connected());
    r.action("N6")->trigger();
    ObjectWindow& o = r.windows->object_window();
    o.PageControl1->setCurrentIndex(1);
    o.StringGrid1->setCurrentCell(1, 1);
    o.BBtnAutoOp->click();
    QTRY_VERIFY_WITH_TIMEOUT(o.LabelState->text().startsWith(QStringLiteral("Автоопределение:\n")),
                             40000);
    shot(o, "detected");
    const QStringList lines = o.LabelState->text().split(QLatin1Char('\n'));
    // A header line plus one line per instrument.
    QCOMPARE(lines.size(), 5);
    QVERIFY2(
        lines[1].startsWith(QStringLiteral("1 «")) &&
            lines[1].endsWith(QStringLiteral("PM-330: тот же прибор, настройка станции сохранена")),
        qPrintable(lines[1]));
    QVERIFY2(
        lines[2].endsWith(QStringLiteral("PM-310: настройка и параметры прочитаны из прибора")),
        qPrintable(lines[2]));
    QVERIFY2(lines[3].endsWith(QStringLiteral("тот же прибор, настройка станции сохранена")),
             qPrintable(lines[3]));
    QVERIFY2(lines[4].endsWith(QStringLiteral("тот же прибор, настройка станции сохранена")),
             qPrintable(lines[4]));
    // Instrument 1 kept the station's coefficient, parameter and folder.
    const Tslot& s1 = r.st->model.slots[1];
    QCOMPARE(s1.a0[2], -41.5f);
    QCOMPARE(s1.parval[2].str(), std::string("6.9"));
    QCOMPARE(cell(o.StringGrid1, 1, 4), QStringLiteral("data/plant1/"));
    // Instrument 2 now has its real type and the values held in the instrument, and its sensor
    // name and por1 match the block decoded directly.
    const Tslot& s2 = r.st->model.slots[2];
    QCOMPARE(cell(o.StringGrid1, 2, 2), QStringLiteral("PM-310"));
    QCOMPARE(s2.a0[1], 7.25f);
    QCOMPARE(s2.parval[5].str(), std::string("12"));
    const Tslot inst = driver.locked([&] {
        Tslot d;
        const auto& b = line.at(2).settings;
        decode_settings_block(pm310, b.data(), b.size(), d);
        return d;
    });
    QCOMPARE(s2.sname[1].str(), inst.sname[1].str());
    QCOMPARE(s2.por1[1], inst.por1[1]);

    // Confirmed: the file holds the kept instrument's data and its panel's place.
    r.prompts.files << QString::fromStdString(f.file(kDemoObjectFile));
    o.BitBtn1->click();
    QVERIFY2(!o.isVisible(), qPrintable(o.LabelState->text()));
    // Types are read first, then the object into the same model, before comparing with what was
    // kept.
    DeviceModel disk;
    QVERIFY(rdf_tip(f.file(kDemoTypesFile), disk).ok());
    QVERIFY(rdf_cfg(f.file(kDemoObjectFile), disk).ok());
    QCOMPARE(disk.slots[1].a0[2], -41.5f);
    QCOMPARE(disk.slots[1].pan_x, 333);
    QCOMPARE(disk.slots[1].pan_y, 244);
    QCOMPARE(disk.comp[1].data_dir(), std::string("data/plant1/"));
    QCOMPARE(disk.comp[2].type(), std::string("PM-310"));
    QCOMPARE(disk.slots[2].a0[1], 7.25f);
    r.action("N5")->trigger();
    driver.stop();
}

// An object another station wrote, with composition cells our checks would refuse: OK without
// edits writes it back byte for byte; an edited cell is checked; what the window cannot show
// is named when it opens.
void ObjectWindowTest::a_legacy_object_resaves_unchanged_and_only_edited_cells_are_checked() {
    Folder f;
    write_ini(f);
    write_program_settings(f.file(kSettingsFileName), demo_settings());
    write_types(f.file(kDemoTypesFile));
    const std::string path = f.file(kDemoObjectFile);
    // Kept as a lambda so the last part of the test can write the same object again with one more
    // change.
    auto legacy = [](DeviceModel& m) {
        m.comp[1].cells[1] = "Ввод воды, основной ввод";  // longer than 14 characters
        m.slots[1].name = m.comp[1].name();               // the slot keeps its first 14
        m.comp[2].cells[3] = "";                          // "Опрос" left empty
        m.comp[3].cells[2] = "PM-325";                    // not in the types file
        m.comp[3].cells[1] = "Четырнадцать б";            // exactly 14
        m.slots[3].name = m.comp[3].name();
        m.comp[4].cells[4] = std::string(40, 'd');  // a folder of 40
    };
    write_object(path, legacy);
    // The bytes before opening, to compare after an unchanged save.
    const QByteArray before = [&] {
        QFile file(QString::fromStdString(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    QVERIFY(!before.isEmpty());
    {
        Running r;
        QVERIFY(r.start({kTestService}));
        QCOMPARE(r.st->model.obj.kvo, uint16_t{4});
        r.action("N6")->trigger();
        ObjectWindow& o = r.windows->object_window();
        // Cells the checks would refuse are not named on opening; only what the window cannot show
        // is.
        QCOMPARE(o.LabelState->text(), QString());
        r.prompts.files << QString::fromStdString(path);
        o.BitBtn1->click();
        QVERIFY2(!o.isVisible(), qPrintable(o.LabelState->text()));
        // Unchanged: its own file is proposed, not a new one named after the object.
        QCOMPARE(QFileInfo(r.prompts.proposed).fileName(),
                 QFileInfo(QString::fromStdString(path)).fileName());
        QFile file(QString::fromStdString(path));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);

        // An edited cell is checked; the legacy cells beside it stay as they are.
        r.action("N6")->trigger();
        set_cell(o.StringGrid1, 2, 1, QStringLiteral("Отстойник 2"));
        set_cell(o.StringGrid1, 1, 3, QStringLiteral("да"));
        r.prompts.files << QString::fromStdString(path);
        o.BitBtn1->click();
        QVERIFY(o.isVisible());
        QCOMPARE(o.LabelState->text(),
                 QStringLiteral("Ошибка ввода: строка 1, «Опрос»: 1 (опрашивать) или 0"));
        set_cell(o.StringGrid1, 1, 3, QStringLiteral("1"));
        // The refused save opened no dialog, so the earlier queued path is still there; clearing
        // leaves exactly one answer.
        r.prompts.files.clear();
        r.prompts.files << QString::fromStdString(path);
        o.BitBtn1->click();
        QVERIFY2(!o.isVisible(), qPrintable(o.LabelState->text()));
        DeviceModel disk;
        QVERIFY(rdf_tip(f.file(kDemoTypesFile), disk).ok());
        QVERIFY(rdf_cfg(path, disk).ok());
        // Row 2's empty poll flag, row 3's unknown type, row 1's long name and row 4's
        // 40-character folder were not edited, so they are written back as they were.
        QCOMPARE(disk.comp[2].name(), std::string("Отстойник 2"));
        QCOMPARE(disk.comp[2].poll(), std::string(""));
        QCOMPARE(disk.comp[3].type(), std::string("PM-325"));
        QCOMPARE(disk.comp[1].name(), std::string("Ввод воды, основной ввод"));
        QCOMPARE(disk.comp[4].data_dir(), std::string(40, 'd'));
        r.action("N5")->trigger();
    }

    // A port number the window cannot show is named when the window opens.
    write_object(path, [&](DeviceModel& m) {
        legacy(m);
        m.obj.com = 0;
    });
    Running r;
    QVERIFY(r.start({kTestService}));
    r.action("N6")->trigger();
    ObjectWindow& o = r.windows->object_window();
    QCOMPARE(
        o.LabelState->text(),
        QStringLiteral("Не сохранится как в файле объекта (окно не может это показать): COM 0"));
}

// The simulated modem first answers BUSY; after the fault is cleared, "Повторить набор" connects,
// and "Положить трубку" hangs up.
void ObjectWindowTest::modem_window_redials_and_hangs_up() {
    auto pty = PtyPair::open();
    QVERIFY2(pty.ok(), pty.error().c_str());
    DeviceModel sim_model;
    make_demo_types(sim_model);
    make_demo_object(sim_model);
    SimLine line(sim_model);
    SimModemOptions mo;
    mo.phone = "5551234";
    mo.guard_ms = 300;  // the dialogue runs ten times faster here
    SimModem modem(line, mo);
    // The first dial ends in BUSY.
    modem.dial_fault = SimDialFault::Busy;
    SimDriver driver(pty->master_fd(), modem);
    driver.start();

    Folder f;
    write_ini(f, pty->slave_path());
    write_program_settings(f.file(kSettingsFileName), demo_settings());
    write_types(f.file(kDemoTypesFile));
    write_object(f.file(kDemoObjectFile), [](DeviceModel& m) {
        m.obj.phone = "5551234";
        m.obj.dial = 1;
    });
    Running r;
    QVERIFY(r.start({kTestService}));
    r.controller().set_tick_interval(10);
    ModemWindow& w = r.windows->modem();
    QCOMPARE(w.windowTitle(), QStringLiteral("Работа с модемом"));
    QVERIFY(w.windowFlags() & Qt::WindowStaysOnTopHint);
    r.action("N9")->trigger();
    // With dial set to 1, N9 shows the modem window and dials the object's number; after BUSY the
    // engine stays disconnected.
    QTRY_VERIFY_WITH_TIMEOUT(w.isVisible(), kLongWaitMs);
    auto log = [&] { return w.Memo1->toPlainText(); };
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("BUSY")), kLongWaitMs);
    QVERIFY(log().contains(QStringLiteral("atdt 5551234")));
    QVERIFY(!r.engine().connected());

    // The modem is shared with the driver's thread, so the fault is changed under its lock; the
    // lambda returns 0 because locked passes on the lambda's result.
    driver.locked([&] {
        modem.dial_fault = SimDialFault::None;
        return 0;
    });
    w.BitBtn1->click();  // "Повторить набор"
    // After CONNECT the engine is connected and the window hides.
    QTRY_VERIFY_WITH_TIMEOUT(r.engine().connected(), kLongWaitMs);
    QVERIFY(log().contains(QStringLiteral("CONNECT")));
    QVERIFY(!w.isVisible());

    // Shown again for the hang-up: the log must get the "+++" escape and "ath", the modem timer
    // stops and the simulated modem drops the call.
    w.show();
    w.BitBtn2->click();  // "Положить трубку"
    shot(w, "modem");
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("ath")), kLongWaitMs);
    QVERIFY(log().contains(QStringLiteral("+++")));
    QTRY_VERIFY_WITH_TIMEOUT(!r.engine().modem_timer_on(), kLongWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(driver.locked([&] { return !modem.call_up(); }), kLongWaitMs);
    shot(w, "modem-hung-up");
    driver.stop();
}

// QTEST_MAIN builds the application and runs every slot; the moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(ObjectWindowTest)
#include "object_window_test.moc"
