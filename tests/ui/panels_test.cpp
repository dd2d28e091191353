// SPDX-License-Identifier: GPL-3.0-or-later
// The instrument panels offscreen: layout per type (captions, rows, heights, menus), placement
// over the main window and layout editing, the context menus, and what the engine shows.
#include <QContextMenuEvent>
#include <QtTest>

#include "comm/pty.h"
#include "ui/setup/calibration_table.h"
#include "ui/setup/model_window.h"
#include "ui/setup/parameters_table.h"
#include "ui/setup/sensor_settings_table.h"
#include "ui/setup/thresholds_window.h"
#include "ui_fixture.h"

using namespace uitest;

namespace {

struct Row {
    const char* type;
    const char* p1;
    const char* p3;
    const char* poll;
};

// Slots 1..8 of the layout object, over the demo types with the generic type showing 3 rows.
const Row kRows[] = {
    {"PM-330", "1", "1", "1"}, {"PM-330", "3", "0", "1"}, {"PM-310", "2", "1", "1"},
    {"PM-320", "1", "3", "1"}, {"m-pH4", "1", "1", "1"},  {"PM-330", "1", "1", "0"},
    {"XYZ", "1", "1", "1"},    {"m-нет", "1", "1", "1"},
};

void write_layout_files(const Folder& f) {
    DeviceModel m;
    make_demo_types(m);
    m.types[4].nvis = 3;
    QVERIFY(wrf_tip(f.file(kDemoTypesFile), m).ok());
    make_demo_object(m);
    m.obj.kvo = 8;
    for (int s = 1; s <= 8; ++s) {
        const Row& r = kRows[s - 1];
        m.comp[s].cells[0] = std::to_string(s);
        m.comp[s].cells[1] = "Прибор " + std::to_string(s);
        m.comp[s].cells[2] = r.type;
        m.comp[s].cells[3] = r.poll;
        m.comp[s].cells[4] = "data/";
        m.slots[s].pan_x = 10 + 20 * s;
        m.slots[s].pan_y = 30 + 5 * s;
    }
    nach_zap(m, 1);
    for (int s = 1; s <= 8; ++s) {
        m.slots[s].name = "Слот " + std::to_string(s);
        m.slots[s].parval[1] = kRows[s - 1].p1;
        m.slots[s].parval[3] = kRows[s - 1].p3;
    }
    QVERIFY(wrf_cfg(f.file(kDemoObjectFile), m).ok());
    write_program_settings(f.file(kSettingsFileName), demo_settings());
}

void start_demo(Folder& f, Running& r, std::vector<std::string> args = {}) {
    static auto line = PtyPair::open();
    QVERIFY(line.ok());
    write_demo_folder(f, line->slave_path());
    QVERIFY(r.start(std::move(args)));
}

}  // namespace

class PanelsTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void layout_per_type_data();
    void layout_per_type();
    void panels_sit_at_their_offsets();
    void layout_editing_stores_offsets_on_uncheck();
    void layout_editing_stays_on_when_the_object_cannot_be_written();
    void model_menu();
    void generic_menu();
    void engine_state_is_shown();
};

void PanelsTest::layout_per_type_data() {
    QTest::addColumn<int>("slot");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("captions");  // of the visible rows, in order
    QTest::addColumn<int>("height");            // outer, without pan_dh
    QTest::addColumn<QStringList>("menu");
    const QStringList model = {QStringLiteral("Настройка прибора"),
                               QStringLiteral("Уст. электродов"), QStringLiteral("Калибровка"),
                               QStringLiteral("Настройка визуализ.")};
    const QStringList generic = {QStringLiteral("Настройка"), QStringLiteral("Калибровка"),
                                 QStringLiteral("Параметры"), QStringLiteral("Настр. визуализ.")};
    QTest::newRow("PM-330 both channels")
        << 1 << true << QStringLiteral("Прибор 1")
        << QStringList{QStringLiteral("   pH"), QStringLiteral("   t°C  "),
                       QStringLiteral("   pH2"), QStringLiteral("   t2°C  ")}
        << 135 << model;
    QTest::newRow("PM-330 in mV, channel 2 off")
        << 2 << true << QStringLiteral("Прибор 2")
        << QStringList{QStringLiteral("Е,мВ"), QStringLiteral("   t°C  ")} << 88 << model;
    QTest::newRow("PM-310 compensated")
        << 3 << true << QStringLiteral("Прибор 3")
        << QStringList{QStringLiteral(" pH25"), QStringLiteral("   t°C  ")} << 88 << model;
    QTest::newRow("PM-320") << 4 << true << QStringLiteral("Прибор 4")
                            << QStringList{QStringLiteral("   pH"), QStringLiteral("   t°C  ")}
                            << 88 << model;
    QTest::newRow("generic, 3 rows")
        << 5 << true << QStringLiteral("Слот 5")
        << QStringList{QStringLiteral("pH"), QStringLiteral("T°C"), QStringLiteral("U,мВ")} << 112
        << generic;
    QTest::newRow("not polled") << 6 << false << QStringLiteral("Прибор 6")
                                << QStringList{QStringLiteral("   pH"), QStringLiteral("   t°C  "),
                                               QStringLiteral("   pH2"),
                                               QStringLiteral("   t2°C  ")}
                                << 135 << model;
    // Without a layout rows 1..4 stay as they were created; only 5..8 are hidden.
    const QStringList untouched = {QString(), QString(), QString(), QString()};
    QTest::newRow("unknown type") << 7 << false << QString() << untouched << -1 << QStringList{};
    QTest::newRow("generic name without type")
        << 8 << false << QString() << untouched << -1 << QStringList{};
}

void PanelsTest::layout_per_type() {
    QFETCH(int, slot);
    QFETCH(bool, shown);
    QFETCH(QString, title);
    QFETCH(QStringList, captions);
    QFETCH(int, height);
    QFETCH(QStringList, menu);
    Folder f;
    auto line = PtyPair::open();
    QVERIFY(line.ok());
    write_ini(f, line->slave_path());
    write_layout_files(f);
    Running r;
    QVERIFY(r.start());
    QVERIFY(r.prompts.messages.isEmpty());
    DevicePanel& p = r.panel(slot);
    QCOMPARE(p.isVisible(), shown);
    QCOMPARE(r.engine().panel_shown(slot), shown);
    QCOMPARE(p.windowTitle(), title);
    QStringList visible;
    for (int i = 1; i <= 8; ++i) {
        const bool row = p.caption(i)->isVisibleTo(&p);
        QCOMPARE(p.field(i)->isVisibleTo(&p), row);
        if (row) visible << p.caption(i)->text();
    }
    QCOMPARE(visible, captions);
    QCOMPARE(r.st->pan_dh(), pan_dh_of(kPanelDesignHeight));
    if (height >= 0) QCOMPARE(p.frameGeometry().height(), r.st->pan_dh() + height);
    QCOMPARE(p.width(), kPanelWidth);  // the designed client width
    QStringList items;
    if (p.attached_menu())
        for (QAction* a : p.attached_menu()->actions()) items << a->text();
    QCOMPARE(items, menu);
    // Not resizable by the operator; a tool window of the main window (above it, below the
    // station's dialogs, so not stay-on-top), with a close box only.
    QCOMPARE(p.minimumSize(), p.maximumSize());
    QCOMPARE(p.windowType(), Qt::Tool);
    QCOMPARE(p.parentWidget(), static_cast<QWidget*>(&r.main()));
    QVERIFY(!(p.windowFlags() & Qt::WindowStaysOnTopHint));
    QVERIFY(p.windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!(p.windowFlags() & (Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint)));
    QCOMPARE(p.toolTip(), QStringLiteral("No %1").arg(slot));
}

void PanelsTest::panels_sit_at_their_offsets() {
    Folder f;
    Running r;
    start_demo(f, r);
    const QPoint offsets[] = {{20, 60}, {210, 60}, {400, 60}, {20, 310}};
    for (int s = 1; s <= 4; ++s) QCOMPARE(r.panel(s).pos(), r.main().pos() + offsets[s - 1]);
    // Moving the main window carries the panels along.
    r.main().move(r.main().x() + 13, r.main().y() + 7);
    for (int s = 1; s <= 4; ++s)
        QTRY_COMPARE_WITH_TIMEOUT(r.panel(s).pos(), r.main().pos() + offsets[s - 1], kLongWaitMs);
}

void PanelsTest::layout_editing_stores_offsets_on_uncheck() {
    Folder f;
    Running r;
    start_demo(f, r, {kTestService});
    QAction* edit = r.action("N7");
    QVERIFY(edit->isCheckable());
    edit->trigger();
    QVERIFY(edit->isChecked());
    QVERIFY(r.st->layout_edit());

    // While editing, a moved main window leaves the panels where they are.
    const QPoint kept = r.panel(1).pos();
    r.main().move(r.main().x() + 25, r.main().y() + 15);
    QTRY_COMPARE_WITH_TIMEOUT(r.main().frameGeometry().topLeft(), r.main().pos(), kLongWaitMs);
    r.settle();
    QCOMPARE(r.panel(1).pos(), kept);

    // The operator drags panels 1 and 4; switching editing off stores their offsets.
    r.panel(1).move(r.main().pos() + QPoint(300, 200));
    r.panel(4).move(r.main().pos() + QPoint(-30, 400));
    QTRY_COMPARE_WITH_TIMEOUT(r.panel(4).pos(), r.main().pos() + QPoint(-30, 400), kLongWaitMs);
    edit->trigger();
    QVERIFY(!edit->isChecked());
    QVERIFY(!r.st->layout_edit());
    DeviceModel m;
    make_demo_types(m);
    QVERIFY(rdf_cfg(f.file(kDemoObjectFile), m).ok());
    QCOMPARE(m.slots[1].pan_x, 300);
    QCOMPARE(m.slots[1].pan_y, 200);
    QCOMPARE(m.slots[4].pan_x, -30);  // left of the main window
    QCOMPARE(m.slots[4].pan_y, 400);
    // Panels left alone keep where they stood when the main window moved away.
    QCOMPARE(m.slots[2].pan_x, 210 - 25);
    QCOMPARE(m.slots[2].pan_y, 60 - 15);
    QCOMPARE(r.st->model.slots[1].pan_x, 300);

    // The next move carries them along at their new offsets.
    r.main().move(r.main().x() - 20, r.main().y() + 10);
    QTRY_COMPARE_WITH_TIMEOUT(r.panel(1).pos(), r.main().pos() + QPoint(300, 200), kLongWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(r.panel(4).pos(), r.main().pos() + QPoint(-30, 400), kLongWaitMs);
    QVERIFY(r.prompts.messages.isEmpty());
}

void PanelsTest::layout_editing_stays_on_when_the_object_cannot_be_written() {
    // Reading the old file back after a failed write would throw the operator's arrangement
    // away; instead the error is shown and editing stays on with the panels where they are.
    Folder f;
    Running r;
    start_demo(f, r, {kTestService});
    QAction* edit = r.action("N7");
    edit->trigger();
    r.panel(2).move(r.main().pos() + QPoint(333, 222));
    QTRY_COMPARE_WITH_TIMEOUT(r.panel(2).pos(), r.main().pos() + QPoint(333, 222), kLongWaitMs);
    // The object file's place is taken by a folder: the atomic write cannot rename over it.
    const QString obj = QString::fromStdString(f.file(kDemoObjectFile));
    QVERIFY(QFile::remove(obj));
    QVERIFY(QDir().mkdir(obj));
    r.prompts.messages.clear();
    edit->trigger();
    QCOMPARE(r.prompts.messages.size(), 1);
    QVERIFY(edit->isChecked());
    QVERIFY(r.st->layout_edit());
    QCOMPARE(r.st->model.obj.kvo, 4);
    QCOMPARE(r.shown_panels(), 4);
    QCOMPARE(r.panel(2).pos(), r.main().pos() + QPoint(333, 222));
    // Once the file can be written, switching off stores the arrangement.
    QVERIFY(QDir().rmdir(obj));
    edit->trigger();
    QVERIFY(!edit->isChecked());
    DeviceModel m;
    make_demo_types(m);
    QVERIFY(rdf_cfg(f.file(kDemoObjectFile), m).ok());
    QCOMPARE(m.slots[2].pan_x, 333);
    QCOMPARE(m.slots[2].pan_y, 222);
}

void PanelsTest::model_menu() {
    Folder f;
    Running r;
    start_demo(f, r);
    DevicePanel& p = r.panel(3);  // PM-320, type 3
    QCOMPARE(p.attached_menu(), p.PopupMenu1);

    // Popping up without a connection says so on the status line; the menu still opens.
    r.controller().showStatus(QString());
    QContextMenuEvent ev(QContextMenuEvent::Mouse, QPoint(5, 5), p.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&p, &ev);
    QTRY_VERIFY_WITH_TIMEOUT(p.PopupMenu1->isVisible(), kLongWaitMs);
    QCOMPARE(r.main().status_text(), QStringLiteral("Соединение не установлено"));
    p.PopupMenu1->hide();

    QList<QAction*> items = p.PopupMenu1->actions();
    r.prompts.messages.clear();
    items[0]->trigger();
    QCOMPARE(r.st->pan().dlg_slot, 3);
    QCOMPARE(r.st->pan().dlg_tip, 3);
    // The instrument settings window opens for the panel's instrument.
    QVERIFY(r.prompts.messages.isEmpty());
    QVERIFY(r.windows->instrument_settings()->isVisible());
    QCOMPARE(r.windows->instrument_settings()->slot, 3);

    // While a model-menu window is open the first three items do nothing.
    QVERIFY(r.st->pan().inst_open);
    r.panel(1).PopupMenu1->actions()[2]->trigger();
    QCOMPARE(r.st->pan().dlg_slot, 3);
    QVERIFY(r.prompts.messages.isEmpty());
    // The fourth has no guard and leaves the dialog context alone.
    r.panel(1).PopupMenu1->actions()[3]->trigger();
    QVERIFY(r.prompts.messages.isEmpty());
    QVERIFY(r.windows->thresholds().isVisible());
    QCOMPARE(r.windows->thresholds().slot, 1);
    QCOMPARE(r.st->pan().dlg_slot, 3);
}

void PanelsTest::generic_menu() {
    Folder f;
    Running r;
    start_demo(f, r);
    DevicePanel& p = r.panel(4);
    QCOMPARE(p.attached_menu(), p.PopupMenu2);
    r.controller().showStatus(QStringLiteral("до"));
    QContextMenuEvent ev(QContextMenuEvent::Mouse, QPoint(5, 5), p.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&p, &ev);
    QTRY_VERIFY_WITH_TIMEOUT(p.PopupMenu2->isVisible(), kLongWaitMs);
    QCOMPARE(r.main().status_text(), QStringLiteral("до"));  // no connection check here
    p.PopupMenu2->hide();
    r.prompts.messages.clear();
    for (QAction* a : p.PopupMenu2->actions()) a->trigger();
    // Every window of the generic menu opens for the instrument.
    QVERIFY(r.prompts.messages.isEmpty());
    QCOMPARE(r.windows->thresholds().slot, 4);
    QCOMPARE(r.windows->sensor_settings().slot, 4);
    QCOMPARE(r.windows->parameters().slot, 4);
    QCOMPARE(r.windows->calibration1().slot, 4);
    QVERIFY(r.windows->thresholds().isVisible());
    QVERIFY(r.windows->sensor_settings().isVisible());
    QVERIFY(r.windows->parameters().isVisible());
    QVERIFY(r.windows->calibration1().isVisible());
    QCOMPARE(r.st->pan().dlg_slot, 0);
}

void PanelsTest::engine_state_is_shown() {
    Folder f;
    Running r;
    start_demo(f, r);
    PanelState s;
    s.text[1] = "      7.01";
    s.text[2] = "       Nan";
    s.colour[1] = Colour::Red;
    s.colour[2] = Colour::Normal;
    s.panel = Colour::Red;
    DevicePanel& p = r.panel(2);
    p.show_state(s);
    QCOMPARE(p.field(1)->text(), QStringLiteral("      7.01"));
    QCOMPARE(p.field(2)->text(), QStringLiteral("       Nan"));
    QVERIFY(p.field_red(1));
    QVERIFY(!p.field_red(2));
    QVERIFY(p.panel_red());
    s.colour[1] = Colour::Normal;
    s.panel = Colour::Normal;
    p.show_state(s);
    QVERIFY(!p.field_red(1));
    QVERIFY(!p.panel_red());
    // A new layout keeps the texts.
    r.action("N12")->trigger();
    QCOMPARE(p.field(1)->text(), QStringLiteral("      7.01"));
}

QTEST_MAIN(PanelsTest)
#include "panels_test.moc"
