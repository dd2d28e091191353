// SPDX-License-Identifier: GPL-3.0-or-later
// The main window offscreen: start-up with and without each file, service mode and menus,
// the title, the archive file name, the object commands and closing.
#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "comm/pty.h"
#include "model/file_io.h"
#include "picture/demo_picture.h"
#include "ui/setup/object_window.h"
#include "ui/station/about_window.h"
#include "ui/station/prompts.h"
#include "ui/station/translations.h"
#include "ui/trends/archive_manager.h"
#include "ui/trends/current_graph.h"
#include "ui_fixture.h"

using namespace uitest;
using kalvor::picture::save_demo_picture;

namespace {
// Expected text of the single prompt when the types file is absent; the "nothing" and "object
// only" rows both expect only this message, so an object file is never reported on while the types
// are missing.
const QString kNoTypes =
    QStringLiteral("В текущем каталоге не найден файл типов устройств pHtip.tp");
// Builds the expected prompt for an absent object file; the comparison is exact, so the two spaces
// before "Создайте" are part of the expected text, and the "types only" row passes "demo.dt".
QString no_object(const QString& name) {
    return QStringLiteral("В текущем каталоге не найден файл конфигурации объекта ") + name +
           QStringLiteral("  Создайте его с помощью: ОБЪЕКТ\\СОЗДАТЬ.");
}
// Expected prompt when COM1's device cannot be opened; it is the only message in the port-failure
// test.
const QString kNoPort = QStringLiteral("Порт COM1 занят или не существует");

// Reads the settings file the station wrote on closing and keeps only its settings, so tests
// compare the fields directly.
ProgramSettings read_back(const Folder& f) {
    return read_settings(f.file(kSettingsFileName)).settings;
}
}  // namespace

// Each test slot builds its own Folder and Running station; a slot ending in _data supplies the
// rows for the slot of the same name without the suffix.
class StationTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void startup_files_data();
    void startup_files();
    void startup_with_an_empty_object_opens_no_port();
    void startup_without_settings_uses_defaults();
    void small_main_window_gets_designed_size();
    void port_failure_is_reported_and_startup_goes_on();
    void service_mode_data();
    void service_mode();
    void service_code_from_ini_beside_start_folder();
    void service_code_from_shipped_ini();
    void installation_loads_as_kalvorctl_loads_it();
    void choose_object();
    void choose_object_cancelled();
    void save_as_appends_extension();
    void show_all_shows_closed_panels_again();
    void background_picture();
    void menu_items_open_their_windows();
    void edit_without_object_file_does_nothing();
    void connect_and_disconnect_marks();
    void about_window();
    void questions_belong_to_the_window_that_asks();
    void file_dialog_speaks_russian();
    void closing_writes_settings();
    void closing_in_layout_editing_writes_object();
};

// Which files are present decides how far the start-up step goes.
void StationTest::startup_files_data() {
    // types and object choose which files are written; messages is the exact prompt list; panels
    // is the number of shown panels; title is the window title; port says whether COM1 was opened.
    QTest::addColumn<bool>("types");
    QTest::addColumn<bool>("object");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("panels");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("port");
    // No files at all: only the types message, the bare "Kal-vor:" title, no panels and no port.
    QTest::newRow("nothing") << false << false << QStringList{kNoTypes} << 0
                             << QStringLiteral("Kal-vor:") << false;
    // An object file without types gives exactly the same outcome as no files.
    QTest::newRow("object only") << false << true << QStringList{kNoTypes} << 0
                                 << QStringLiteral("Kal-vor:") << false;
    // Types without the object: the object named in the demo settings is reported as absent, and
    // the port stays closed.
    QTest::newRow("types only") << true << false << QStringList{no_object("demo.dt")} << 0
                                << QStringLiteral("Kal-vor:") << false;
    // Both files: no prompts, the object's four panels, its name in the title and an open port.
    QTest::newRow("types and object")
        << true << true << QStringList{} << 4
        << QStringLiteral("Kalvor ver1.2 - Водоподготовка, цех 2") << true;
}

void StationTest::startup_files() {
    QFETCH(bool, types);
    QFETCH(bool, object);
    QFETCH(QStringList, messages);
    QFETCH(int, panels);
    QFETCH(QString, title);
    QFETCH(bool, port);
    Folder f;
    // A pseudo-terminal gives COM1 a real device, so whether the port opens depends only on which
    // files were written.
    auto line = PtyPair::open();
    QVERIFY(line.ok());
    write_ini(f, line->slave_path());
    write_program_settings(f.file(kSettingsFileName), demo_settings());
    if (types) write_types(f.file(kDemoTypesFile));
    // The no-op edit writes the demo object exactly as the fixture builds it.
    if (object) write_object(f.file(kDemoObjectFile), [](DeviceModel&) {});
    Running r;
    QVERIFY(r.start());
    QCOMPARE(r.prompts.messages, messages);
    QCOMPARE(r.shown_panels(), panels);
    QCOMPARE(r.main().windowTitle(), title);
    QCOMPARE(r.controller().port_open(), port);
    // The object's instrument count is 4 only when both files loaded; in every other row it stays
    // 0.
    QCOMPARE(r.st->model.obj.kvo, object && types ? 4 : 0);
    // Whatever happened, the 15 panels exist with their hints.
    for (int s = 1; s <= kSlots; ++s)
        QCOMPARE(r.panel(s).toolTip(), QStringLiteral("No %1").arg(s));
    // Start-up never connects by itself; a connection only follows the "Соединение" action (N9).
    QVERIFY(!r.engine().connected());
}

// An object with no instruments loads without any prompt and names the title, yet shows no panels
// and opens no port even though COM1 is a working pseudo-terminal.
void StationTest::startup_with_an_empty_object_opens_no_port() {
    Folder f;
    auto line = PtyPair::open();
    QVERIFY(line.ok());
    write_ini(f, line->slave_path());
    write_program_settings(f.file(kSettingsFileName), demo_settings());
    write_types(f.file(kDemoTypesFile));
    write_object(f.file(kDemoObjectFile), [](DeviceModel& m) {
        m.obj.name = "Пустой";
        m.obj.kvo = 0;
    });
    Running r;
    QVERIFY(r.start());
    QVERIFY(r.prompts.messages.isEmpty());
    QCOMPARE(r.main().windowTitle(), QStringLiteral("Kalvor ver1.2 - Пустой"));
    QCOMPARE(r.shown_panels(), 0);
    QVERIFY(!r.controller().port_open());
}

// No settings file: the station falls back to noname.dt and pHtip.tp, which is why the files are
// written under the default names.
void StationTest::startup_without_settings_uses_defaults() {
    Folder f;
    auto line = PtyPair::open();
    QVERIFY(line.ok());
    write_ini(f, line->slave_path());
    write_types(f.file(kDefaultTypesFile));
    write_object(f.file(kDefaultObjectFile), [](DeviceModel& m) { m.obj.name = "Без настроек"; });
    Running r;
    QVERIFY(r.start());
    QCOMPARE(r.st->objfile, std::string("noname.dt"));
    QCOMPARE(r.st->tipfile, std::string("pHtip.tp"));
    QVERIFY(r.prompts.messages.isEmpty());
    QCOMPARE(r.main().windowTitle(), QStringLiteral("Kalvor ver1.2 - Без настроек"));
    // 766×562 is the designed frame size used whenever no stored geometry applies.
    QCOMPARE(r.main().frameGeometry().size(), QSize(766, 562));
    // Centred on the desktop.
    const QRect a = r.main().screen()->availableGeometry();
    QCOMPARE(r.main().frameGeometry().center(), a.center());
}

// Stored geometry is {left, top, height, width}: height 400 and width 150 are replaced by the
// designed size, while height 500 and width 700 are kept as a 700×500 frame.
void StationTest::small_main_window_gets_designed_size() {
    Folder f;
    write_ini(f);
    ProgramSettings s = demo_settings();
    s.main = {5, 5, 400, 150};
    write_program_settings(f.file(kSettingsFileName), s);
    Running r;
    QVERIFY(r.start());
    QCOMPARE(r.main().frameGeometry().size(), QSize(766, 562));

    Folder g;
    write_ini(g);
    s.main = {5, 5, 500, 700};
    write_program_settings(g.file(kSettingsFileName), s);
    Running r2;
    QVERIFY(r2.start());
    QCOMPARE(r2.main().frameGeometry().size(), QSize(700, 500));
}

// A device path that cannot exist: exactly one port prompt, yet start-up goes on and still shows
// the four panels.
void StationTest::port_failure_is_reported_and_startup_goes_on() {
    Folder f;
    write_ini(f, "/nonexistent/ttyK9");
    write_program_settings(f.file(kSettingsFileName), demo_settings());
    write_types(f.file(kDemoTypesFile));
    write_object(f.file(kDemoObjectFile), [](DeviceModel&) {});
    Running r;
    QVERIFY(r.start());
    QCOMPARE(r.prompts.messages, QStringList{kNoPort});
    QVERIFY(!r.controller().port_open());
    QCOMPARE(r.shown_panels(), 4);
    // The line's failure reaches the window with its kind.
    QVERIFY(r.controller().lineFailure().has_value());
    // The failure kind is kept as well as the message, so the window can tell a missing device
    // from other errors.
    QCOMPARE(r.controller().lineFailure()->kind, kalvor::ErrorKind::NotFound);
}

// Only the first argument can grant service mode, and only as an exact match; the master code
// counts only after the service code.
void StationTest::service_mode_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("service");
    const QString svc = QString::fromUtf8(kTestService);
    const QString master = QString::fromUtf8(kTestMaster);
    QTest::newRow("no arguments") << QStringList{} << false;
    QTest::newRow("service code") << QStringList{svc} << true;
    QTest::newRow("service and master code") << QStringList{svc, master} << true;
    // The service code in second place is ignored.
    QTest::newRow("service code second only") << QStringList{QStringLiteral("x"), svc} << false;
    QTest::newRow("master code first") << QStringList{master, svc} << false;
    // A trailing blank or a change of case is refused, so the comparison is byte-exact.
    QTest::newRow("code with a blank") << QStringList{svc + QStringLiteral(" ")} << false;
    QTest::newRow("upper case") << QStringList{svc.toUpper()} << false;
}

void StationTest::service_mode() {
    QFETCH(QStringList, args);
    QFETCH(bool, service);
    Folder f;
    write_ini(f);
    // Running::start takes standard strings, so the Qt arguments are converted one by one.
    std::vector<std::string> a;
    for (const QString& s : args) a.push_back(s.toStdString());
    Running r;
    QVERIFY(r.start(a));
    // The station and its engine must agree on the mode.
    QCOMPARE(r.st->service_mode(), service);
    QCOMPARE(r.engine().service_mode(), service);
    const QStringList all = {QStringLiteral("Создать"), QStringLiteral("Выбрать"),
                             QStringLiteral("Сохранить как"), QStringLiteral("Редактировать"),
                             QStringLiteral("Настр.изображ.")};
    // The Объект menu (N1) shows all five items in service mode and only "Выбрать" otherwise; the
    // list is compared in order.
    QCOMPARE(r.visible_items("N1"), service ? all : QStringList{QStringLiteral("Выбрать")});
    // Save-as, edit, picture setup and layout editing are visible only in service mode.
    for (const char* name : {"N2", "N4", "N6", "N7"})
        QCOMPARE(r.action(name)->isVisible(), service);
    QStringList actions = {QStringLiteral("Соединение"),   QStringLiteral("Рассоединение"),
                           QStringLiteral("Архив"),        QStringLiteral("Тек. график"),
                           QStringLiteral("Показать все"), QStringLiteral("Очистить тек.график")};
    // The line health is the service engineer's.
    if (service) actions << QStringLiteral("Состояние линии");
    QCOMPARE(r.visible_items("N8"), actions);
    QStringList top;
    // The menu bar keeps the same three top-level menus in both modes.
    for (QAction* act : r.main().menuBar()->actions()) top << act->text();
    QCOMPARE(top, (QStringList{QStringLiteral("Объект"), QStringLiteral("Действия"),
                               QStringLiteral("О программе")}));
}

void StationTest::service_code_from_ini_beside_start_folder() {
    // The station's own lookup (no files named): the start folder's kalvor.ini comes before
    // the one shipped beside the program, so its code alone grants service mode.
    auto bytes = read_file(KALVOR_SHIPPED_INI);
    QVERIFY(bytes.ok());
    const std::string shipped =
        parse_install_settings(std::string(bytes->begin(), bytes->end()), nullptr).service_code;
    Folder f;
    write_text(f.file(kInstallFileName), "service_code=/folder-code\n");
    StationOptions o;
    o.args = {"/folder-code"};
    QVERIFY(Station(o).service_mode());
    // The shipped code is refused here: only the first file found is read, not a merge of both.
    o.args = {shipped};
    QVERIFY(!Station(o).service_mode());
}

void StationTest::service_code_from_shipped_ini() {
    // The shipped file's code grants service mode; nothing else does when no file is found.
    auto bytes = read_file(KALVOR_SHIPPED_INI);
    QVERIFY(bytes.ok());
    const InstallSettings shipped =
        parse_install_settings(std::string(bytes->begin(), bytes->end()), nullptr);
    // Guards that the shipped file really carries a code before it is used as an argument.
    QVERIFY(!shipped.service_code.empty());
    Folder f;
    StationOptions o;
    o.install_files = {KALVOR_SHIPPED_INI};
    o.args = {shipped.service_code};
    Station st(o);
    QVERIFY(st.service_mode());
    // With the only named file absent, no code is known and even the shipped code is refused.
    o.install_files = {f.file("missing.ini")};
    Station none(o);
    QVERIFY(!none.service_mode());
}

void StationTest::installation_loads_as_kalvorctl_loads_it() {
    // The station loads its installation as kalvorctl loads an object's: the same kalvor.ini,
    // port overrides and trace. An override that cannot be taken leaves the defaults and says
    // why (the program's start then refuses to go on).
    Folder f;
    // The Windows-style trace path is resolved under drive_root, so C:\line.trace becomes
    // line.trace inside the folder, as the trace_file check below shows.
    write_text(f.file(kInstallFileName), "COM2=/dev/ttyS7\ndrive_root=" + f.path() +
                                             "\ntrace_file=C:\\line.trace\ntrace_limit_kb=64\n");
    StationOptions o;
    // A command-line override for COM1, which the ini does not name; the ini's COM2 still applies.
    o.ports = {"COM1=/dev/ttyUSB3"};
    Station st(o);
    station::ObjectRequest r;
    r.cwd = f.path();
    r.ports = o.ports;
    station::StationObject ctl;
    std::vector<station::LoadWarning> warnings;
    // The control-side load of the same folder and ports returns an empty result, matching the
    // station's empty load_failure() below.
    QVERIFY(!station::load_station_object(r, ctl, warnings));
    QVERIFY(!st.load_failure());
    QCOMPARE(st.install.port_device(1), std::string("/dev/ttyUSB3"));
    QCOMPARE(st.install.port_device(2), std::string("/dev/ttyS7"));
    QCOMPARE(st.install.port_device(2), ctl.install.port_device(2));
    QCOMPARE(st.trace_file(), f.file("line.trace"));
    QCOMPARE(st.trace_file(), ctl.trace_file);
    QCOMPARE(st.trace_limit(), ctl.trace_limit);

    // An override the station cannot take: the failure is tagged with the Installation step, its
    // message is also the first install warning, and the whole installation stays at defaults, so
    // even the ini's COM2 and trace file are dropped.
    o.ports = {"COM12=/dev/x"};
    Station refused(o);
    QVERIFY(refused.load_failure());
    QCOMPARE(refused.load_failure()->step, station::LoadStep::Installation);
    QVERIFY(refused.load_failure()->error.message.find("--port ждёт COMn=ПУТЬ") !=
            std::string::npos);
    QCOMPARE(refused.install_warnings.front(), refused.load_failure()->error.message);
    QCOMPARE(refused.install.port_device(2), InstallSettings{}.port_device(2));
    QVERIFY(refused.trace_file().empty());
}

void StationTest::choose_object() {
    Folder f;
    auto line = PtyPair::open();
    QVERIFY(line.ok());
    write_demo_folder(f, line->slave_path());
    QDir(QString::fromStdString(f.path())).mkdir(QStringLiteral("other"));
    write_object(f.file("other/second.dt"), [](DeviceModel& m) {
        m.obj.name = "Второй";
        m.obj.kvo = 2;
        m.obj.com = 2;  // not in the port map
    });
    Running r;
    QVERIFY(r.start());
    QVERIFY(r.controller().port_open());
    // The queued answer for the next file dialog is given without ".dt"; the station appends it,
    // as objfile shows.
    r.prompts.files << QString::fromStdString(f.file("other/second"));
    r.action("N3")->trigger();
    // The dialog offers only .dt files, opens in the folder and proposes the current object's file
    // name.
    QCOMPARE(r.prompts.filter, QStringLiteral("Файлы конфигураций (*.dt)"));
    QCOMPARE(r.prompts.dir, QString::fromStdString(f.path()));
    QCOMPARE(r.prompts.proposed, QStringLiteral("demo.dt"));
    QCOMPARE(r.st->objfile, f.file("other/second.dt"));
    QCOMPARE(r.main().windowTitle(), QStringLiteral("Kalvor ver1.2 - Второй"));
    QCOMPARE(r.shown_panels(), 2);
    // The open port was closed and the new object's port opened: COM2, which the map lacks.
    QVERIFY(!r.controller().port_open());
    QCOMPARE(r.prompts.messages, QStringList{QStringLiteral("Порт COM2 занят или не существует")});

    // Closing stores the full name; the next start opens it.
    r.main().close();
    // The settings keep the full path, which lets a later start in the same folder find an object
    // in a subfolder.
    QCOMPARE(read_back(f).objfile, f.file("other/second.dt"));
    Running again;
    QVERIFY(again.start());
    QCOMPARE(again.main().windowTitle(), QStringLiteral("Kalvor ver1.2 - Второй"));
}

void StationTest::choose_object_cancelled() {
    Folder f;
    write_demo_folder(f);
    Running r;
    QVERIFY(r.start());
    // Start-up prompts are cleared so that only what the action itself reports is checked.
    r.prompts.messages.clear();
    // No queued file means the dialog is cancelled, and the object, panels and prompts stay as
    // they were.
    r.action("N3")->trigger();
    QCOMPARE(r.st->objfile, std::string("demo.dt"));
    QCOMPARE(r.shown_panels(), 4);
    QVERIFY(r.prompts.messages.isEmpty());
}

void StationTest::save_as_appends_extension() {
    Folder f;
    write_demo_folder(f);
    Running r;
    QVERIFY(r.start({kTestService}));
    r.prompts.messages.clear();
    r.prompts.files << QString::fromStdString(f.file("copy"));
    r.action("N4")->trigger();
    // Save-as proposes the object's name, not its file name.
    QCOMPARE(r.prompts.proposed, QStringLiteral("Водоподготовка, цех 2"));
    QCOMPARE(r.st->objfile, f.file("copy.dt"));
    QVERIFY(file_exists(f.file("copy.dt")));
    // Writing the object clears the picture-reload flag, so the picture is not read again after
    // the save.
    QVERIFY(!r.st->pod_reload());
    QCOMPARE(r.main().windowTitle(), QStringLiteral("Kalvor ver1.2 - Водоподготовка, цех 2"));
    // The copy holds the same object.
    DeviceModel m;
    // The types must be in the model before rdf_cfg can read an object file.
    make_demo_types(m);
    QVERIFY(rdf_cfg(f.file("copy.dt"), m).ok());
    QCOMPARE(m.obj.kvo, 4);
    QCOMPARE(m.comp[4].type(), std::string("m-pH4"));
    // Cancelling changes nothing.
    r.action("N4")->trigger();
    QCOMPARE(r.st->objfile, f.file("copy.dt"));
    QVERIFY(r.prompts.messages.isEmpty());
}

void StationTest::show_all_shows_closed_panels_again() {
    Folder f;
    write_demo_folder(f);
    Running r;
    QVERIFY(r.start());
    // Closing panels by hand also clears the engine's record of them; "Показать все" (N12) brings
    // both back.
    r.panel(2).close();
    r.panel(3).close();
    QCOMPARE(r.shown_panels(), 2);
    QVERIFY(!r.engine().panel_shown(2));
    r.action("N12")->trigger();
    QCOMPARE(r.shown_panels(), 4);
    QVERIFY(r.engine().panel_shown(2));
}

void StationTest::background_picture() {
    Folder f;
    auto line = PtyPair::open();
    QVERIFY(line.ok());
    write_ini(f, line->slave_path());
    write_program_settings(f.file(kSettingsFileName), demo_settings());
    write_types(f.file(kDemoTypesFile));
    write_object(f.file(kDemoObjectFile), [](DeviceModel& m) { m.obj.podfile = "plant.jpg"; });
    QString error;
    QVERIFY2(save_demo_picture(QString::fromStdString(f.file("plant.jpg")), &error),
             qPrintable(error));
    QDir(QString::fromStdString(f.path())).mkdir(QStringLiteral("other"));
    // Two objects in a subfolder: one names a file that is not an image, the other a picture that
    // does not exist.
    write_object(f.file("other/broken.dt"), [](DeviceModel& m) { m.obj.podfile = "broken.jpg"; });
    write_text(f.file("broken.jpg"), "not a picture");
    write_object(f.file("other/missing.dt"), [](DeviceModel& m) { m.obj.podfile = "missing.jpg"; });

    Running r;
    QVERIFY(r.start({kTestService}));
    QVERIFY(r.prompts.messages.isEmpty());
    // The demo picture is 1184×800 and becomes the main window's central widget.
    QCOMPARE(r.main().Image1->picture().size(), QSize(1184, 800));
    QVERIFY(r.main().centralWidget() == r.main().Image1);

    // After a write, reads keep the picture shown until the next "Выбрать".
    r.prompts.files << QString::fromStdString(f.file(kDemoObjectFile));
    r.action("N4")->trigger();
    QVERIFY(!r.st->pod_reload());
    // The picture file is replaced on disk; the cache key stays the same only while the same image
    // data is kept, so an equal key after N12 means no reload happened.
    QFile::remove(QString::fromStdString(f.file("plant.jpg")));
    QVERIFY(save_demo_picture(QString::fromStdString(f.file("plant.jpg")), &error));
    const qint64 before = r.main().Image1->picture().cacheKey();
    r.action("N12")->trigger();
    QCOMPARE(r.main().Image1->picture().cacheKey(), before);

    // A missing picture says nothing and keeps the old one; a damaged one is reported.
    r.prompts.files << QString::fromStdString(f.file("other/missing.dt"));
    r.action("N3")->trigger();
    QVERIFY(r.prompts.messages.isEmpty());
    QCOMPARE(r.main().Image1->picture().cacheKey(), before);
    r.prompts.files << QString::fromStdString(f.file("other/broken.dt"));
    r.action("N3")->trigger();
    // Exactly one prompt, naming the broken file; the old picture stays either way.
    QCOMPARE(r.prompts.messages.size(), 1);
    QVERIFY(r.prompts.messages.first().contains(QStringLiteral("broken.jpg")));
    QCOMPARE(r.main().Image1->picture().cacheKey(), before);
}

void StationTest::menu_items_open_their_windows() {
    Folder f;
    write_demo_folder(f);
    Running r;
    QVERIFY(r.start({kTestService}));
    r.prompts.messages.clear();
    // "Тек. график" opens the current graph; "Очистить тек.график" empties it, silently.
    r.action("N11")->trigger();
    QVERIFY(r.windows->current_graph().isVisible());
    r.action("N13")->trigger();
    QVERIFY(r.prompts.messages.isEmpty());
    // Clearing the current graph leaves its table with no rows and no prompt.
    QCOMPARE(r.windows->current_graph().table().count, 0);
    // "Архив" opens the archive manager.
    r.action("N10")->trigger();
    QVERIFY(r.prompts.messages.isEmpty());
    QVERIFY(r.windows->archive_manager().isVisible());
    // Nothing about the object changed.
    QCOMPARE(r.st->model.obj.kvo, 4);
    QCOMPARE(r.shown_panels(), 4);
}

void StationTest::edit_without_object_file_does_nothing() {
    Folder f;
    // Only the types are written, so no object file exists when "Редактировать" (N6) is triggered.
    write_ini(f);
    write_types(f.file(kDefaultTypesFile));
    Running r;
    QVERIFY(r.start({kTestService}));
    r.prompts.messages.clear();
    r.action("N6")->trigger();
    QVERIFY(r.prompts.messages.isEmpty());
    QVERIFY(!r.windows->object_window().isVisible());
}

void StationTest::connect_and_disconnect_marks() {
    Folder f;
    auto line = PtyPair::open();
    QVERIFY(line.ok());
    write_demo_folder(f, line->slave_path());
    Running r;
    QVERIFY(r.start());
    // A mark in a field makes it visible later that disconnecting empties the panels.
    r.panel(1).field(1)->setText(QStringLiteral("x"));
    // Connecting checks N9 and unchecks "Рассоединение" (N5); the two marks are exclusive.
    r.action("N9")->trigger();
    QVERIFY(r.engine().connected());
    QVERIFY(r.action("N9")->isChecked());
    QVERIFY(!r.action("N5")->isChecked());
    QCOMPARE(r.main().status_text(), QStringLiteral("Выполняется соединение"));
    // A second click leaves the connection and its mark as they are.
    r.action("N9")->trigger();
    QVERIFY(r.engine().connected());
    QVERIFY(r.action("N9")->isChecked());

    r.action("N5")->trigger();
    QVERIFY(!r.engine().connected());
    QVERIFY(!r.action("N9")->isChecked());
    QVERIFY(r.action("N5")->isChecked());
    // Disconnecting empties every panel of the object.
    for (int s = 1; s <= 4; ++s)
        for (int k = 1; k <= 8; ++k) QVERIFY(r.panel(s).field(k)->text().isEmpty());
    // The modem dialogue of a direct line ends at once; the status line says the line is down.
    QTRY_COMPARE_WITH_TIMEOUT(r.main().status_text(),
                              QStringLiteral("Рассоединено: связи с приборами нет"), kLongWaitMs);
    // After disconnecting, both the modem timer and the engine timer are stopped.
    QVERIFY(!r.engine().modem_timer_on());
    QVERIFY(!r.engine().engine_timer_on());
}

// The real message boxes: parented to the window named as asking (not the active window), and
// a question whose yes destroys has "Нет" as its default button.
void StationTest::questions_belong_to_the_window_that_asks() {
    // A stay-on-top window that is not the active one, so a box parented to it proves the parent
    // comes from AskedBy and not from focus.
    QWidget asking(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    asking.show();
    QtPrompts prompts;
    struct Seen {
        QWidget* parent = nullptr;
        QMessageBox::StandardButton def = QMessageBox::NoButton;
    };
    // Looks at the box once it is open, then answers it with its default button.
    Seen* seeing = nullptr;
    QTimer watcher;
    watcher.setInterval(10);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !seeing) return;
        // The button Enter would press: the one set, or the one the box chose itself.
        QPushButton* def = box->defaultButton();
        for (QAbstractButton* b : box->buttons())
            if (auto* pb = qobject_cast<QPushButton*>(b); !def && pb && pb->isDefault()) def = pb;
        // No default chosen yet: the timer waits and looks again on its next tick.
        if (!def) return;
        seeing->parent = box->parentWidget();
        seeing->def = box->standardButton(def);
        seeing = nullptr;
        // Pressing the default answers the question: No for the destructive one returns false, Yes
        // for the plain one returns true.
        def->click();
    });
    watcher.start();
    Seen destructive, plain;
    {
        // For as long as this guard exists, the prompts are shown as asked by that window; the
        // braces end it before the checks.
        Prompts::AskedBy by(prompts, &asking);
        seeing = &destructive;
        QVERIFY(!prompts.confirm_destructive(QStringLiteral("Удалить архив из прибора 1 ?")));
        seeing = &plain;
        QVERIFY(prompts.confirm(QStringLiteral("Прочитать настройку прибора 1 ?")));
    }
    QCOMPARE(destructive.parent, &asking);
    QCOMPARE(destructive.def, QMessageBox::No);
    QCOMPARE(plain.parent, &asking);
    QCOMPARE(plain.def, QMessageBox::Yes);
}

void StationTest::about_window() {
    Folder f;
    write_ini(f);
    Running r;
    QVERIFY(r.start());
    r.action("N14")->trigger();
    AboutWindow* about = &r.windows->about();
    QVERIFY(about->isVisible());
    QCOMPARE(about->windowTitle(), QStringLiteral("О программе"));
    QVERIFY(about->windowFlags() & Qt::WindowStaysOnTopHint);
    // The text is compared line by line, trailing spaces included.
    QCOMPARE(about->Memo1()->toPlainText().split('\n'),
             (QStringList{QStringLiteral("   Программа Kalvor является удобным средством для "),
                          QStringLiteral("сбора "),
                          QStringLiteral("данных с измерительных и управляющих приборов, "),
                          QStringLiteral("поддерживающих протокол Kalvor. ")}));
    QVERIFY(about->Memo1()->isReadOnly());
    QVERIFY(about->Memo2()->isReadOnly());
    QVERIFY(!about->Memo2()->toPlainText().isEmpty());
    QCOMPARE(about->Memo1()->alignment(), Qt::AlignHCenter);
    QVERIFY(!about->findChild<QLabel*>(QStringLiteral("Image1"))->pixmap().isNull());
    // Its OK button closes it.
    auto* ok = about->findChild<QDialogButtonBox*>(QStringLiteral("BitBtn1"));
    QVERIFY(ok);
    ok->button(QDialogButtonBox::Ok)->click();
    QVERIFY(!about->isVisible());
}

void StationTest::closing_writes_settings() {
    Folder f;
    write_ini(f);
    ProgramSettings s = demo_settings();
    // Stored geometry {left 40, top 30, height 540, width 780}, to be replaced by what the window
    // shows at closing.
    s.main = {40, 30, 540, 780};
    write_program_settings(f.file(kSettingsFileName), s);
    write_types(f.file(kDemoTypesFile));
    write_object(f.file(kDemoObjectFile), [](DeviceModel&) {});
    Running r;
    QVERIFY(r.start());
    r.main().resize(800, 600);
    r.main().move(60, 50);
    // Moving a window is applied asynchronously, so the test waits for the position before reading
    // the frame.
    QTRY_COMPARE_WITH_TIMEOUT(r.main().pos(), QPoint(60, 50), kLongWaitMs);
    const QRect outer = r.main().frameGeometry();
    QCOMPARE(outer.topLeft(), QPoint(60, 50));
    r.main().close();
    QVERIFY(!r.main().isVisible());
    // Closing the main window also closes every panel.
    QCOMPARE(r.shown_panels(), 0);
    const ProgramSettings back = read_back(f);
    QCOMPARE(back.objfile, std::string("demo.dt"));
    QCOMPARE(back.tipfile, std::string("pHtip.tp"));
    // The saved geometry is the outer frame, in {left, top, height, width} order.
    QCOMPARE(back.main, (WindowGeometry{60, 50, static_cast<uint16_t>(outer.height()),
                                        static_cast<uint16_t>(outer.width())}));
    // What belongs to windows not on screen yet comes back as it was read.
    ProgramSettings expect = s;
    expect.main = back.main;
    // Every other field must come back unchanged, compared as a whole.
    QVERIFY(back == expect);
}

void StationTest::closing_in_layout_editing_writes_object() {
    Folder f;
    write_demo_folder(f);
    Running r;
    QVERIFY(r.start({kTestService}));
    r.action("N7")->trigger();
    QVERIFY(r.st->layout_edit());
    // The panel is moved to 77, 88 from the main window's corner; the object stores that offset,
    // not the screen position.
    r.panel(3).move(r.main().x() + 77, r.main().y() + 88);
    QTRY_COMPARE_WITH_TIMEOUT(r.panel(3).pos(), r.main().pos() + QPoint(77, 88), kLongWaitMs);
    r.main().close();
    // Closing ends layout editing, so N7 is unchecked, and the object file is written with the new
    // panel place.
    QVERIFY(!r.action("N7")->isChecked());
    DeviceModel m;
    make_demo_types(m);
    QVERIFY(rdf_cfg(f.file(kDemoObjectFile), m).ok());
    // Slot 3 holds the offset 77, 88 read back from the written object.
    QCOMPARE(m.slots[3].pan_x, 77);
    QCOMPARE(m.slots[3].pan_y, 88);
    QVERIFY(file_exists(f.file(kSettingsFileName)));
}

// With Qt's Russian translation installed, as the station does at start, the file dialog's
// buttons and labels read in Russian.
void StationTest::file_dialog_speaks_russian() {
    // The message explains a failure caused by the translation file not being installed on the
    // test machine.
    QVERIFY2(install_russian_qt_translations(), "qtbase_ru.qm is not installed");
    QFileDialog d(nullptr, QStringLiteral("Открыть"));
    // A non-native dialog is built from Qt widgets, so Qt's translation applies and its button box
    // can be found.
    d.setOption(QFileDialog::DontUseNativeDialog);
    d.setAcceptMode(QFileDialog::AcceptOpen);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    auto* box = d.findChild<QDialogButtonBox*>();
    QVERIFY(box);
    QStringList texts;
    // The mnemonic ampersands are removed before the button texts are compared.
    for (QAbstractButton* b : box->buttons()) texts << b->text().remove(QChar('&'));
    QVERIFY2(texts.contains(QStringLiteral("Открыть")), qPrintable(texts.join(", ")));
    QVERIFY2(texts.contains(QStringLiteral("Отмена")), qPrintable(texts.join(", ")));
    // A screenshot is saved only when KALVOR_TEST_SHOTS names a folder.
    const QByteArray shots = qgetenv("KALVOR_TEST_SHOTS");
    if (!shots.isEmpty()) d.grab().save(QString::fromLocal8Bit(shots) + "/file_dialog.png");
}

// QTEST_MAIN creates the application object and runs the private slots in their declared order.
QTEST_MAIN(StationTest)
#include "station_test.moc"
