// SPDX-License-Identifier: GPL-3.0-or-later
// The station as an installed desktop program: started outside an object's folder it offers to
// choose or create an object; a port the user has no rights to is named with the group to
// join; the about window and kalvorctl give the same version.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QProcess>
#include <QtTest>

#include "model/version.h"
#include "ui/setup/object_window.h"
#include "ui/station/about_window.h"
#include "ui_fixture.h"

using namespace uitest;

class DesktopStartTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void user_folder_offers_choose_or_create_data();
    void user_folder_offers_choose_or_create();
    void declined_offer_then_chosen_object_opens_the_line();
    void object_folder_without_object_is_not_offered();
    void port_without_rights_names_the_group_to_join();
    void about_window_and_kalvorctl_give_one_version();
};

void DesktopStartTest::user_folder_offers_choose_or_create_data() {
    QTest::addColumn<int>("choice");
    QTest::addColumn<bool>("file_given");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("object_window");
    QTest::addColumn<QString>("status");
    const QString none = QStringLiteral("Kal-vor:");
    const QString hint = QStringLiteral("Нет объекта: «Объект» → «Выбрать»");
    QTest::newRow("choose a file")
        << 0 << true << QStringLiteral("Kalvor ver1.2 - Водоподготовка, цех 2") << false
        << QString();
    QTest::newRow("choose, then cancel the file dialog") << 0 << false << none << false << hint;
    QTest::newRow("create") << 1 << false << none << true << QString();
    QTest::newRow("decline both") << -1 << false << none << false << hint;
}

void DesktopStartTest::user_folder_offers_choose_or_create() {
    QFETCH(int, choice);
    QFETCH(bool, file_given);
    QFETCH(QString, title);
    QFETCH(bool, object_window);
    QFETCH(QString, status);
    DemoLine sim;
    Folder f;
    write_ini(f, sim.pty->slave_path());
    // The user's folder as the program prepares it: the types, no settings, no object there;
    // an object elsewhere to be chosen.
    write_types(f.file(kDemoTypesFile));
    QDir().mkdir(QString::fromStdString(f.file("elsewhere")));
    write_object(f.file("elsewhere/demo.dt"), [](DeviceModel&) {});

    Running r;
    r.prompts.choice = choice;
    if (file_given) r.prompts.files << QString::fromStdString(f.file("elsewhere/demo.dt"));
    StationOptions o;
    o.user_folder = true;
    QVERIFY(r.start({}, std::move(o)));
    QCOMPARE(r.prompts.questions.size(), 1);
    QVERIFY(r.prompts.questions[0].contains(QString::fromStdString(f.path())));
    QCOMPARE(r.prompts.offered,
             (QStringList{QStringLiteral("Выбрать"), QStringLiteral("Создать")}));
    // No complaint about a missing object file: the offer replaces it.
    QVERIFY2(r.prompts.messages.isEmpty(), qPrintable(r.prompts.messages.join('|')));
    QCOMPARE(r.main().windowTitle(), title);
    QCOMPARE(r.shown_panels(), file_given ? 4 : 0);
    QCOMPARE(r.controller().port_open(), file_given);
    QTRY_COMPARE_WITH_TIMEOUT(r.windows->object_window().isVisible(), object_window, kLongWaitMs);
    if (!status.isEmpty()) QCOMPARE(r.main().status_text(), status);
}

void DesktopStartTest::declined_offer_then_chosen_object_opens_the_line() {
    DemoLine sim;
    sim.driver.start();
    Folder f;
    write_ini(f, sim.pty->slave_path());
    write_types(f.file(kDemoTypesFile));
    write_object(f.file("demo.dt"), [](DeviceModel&) {});
    Running r;
    StationOptions o;
    o.user_folder = true;
    o.connect = true;
    QVERIFY(r.start({}, std::move(o)));
    QCOMPARE(r.prompts.questions.size(), 1);
    QVERIFY(!r.controller().port_open());
    // "Выбрать" from the menu later: the start-up that waited for an object goes on, the line
    // opens and the panels fill with readings.
    r.prompts.files << QString::fromStdString(f.file("demo.dt"));
    r.action("N3")->trigger();
    QVERIFY(r.controller().port_open());
    QCOMPARE(r.shown_panels(), 4);
    r.controller().set_tick_interval(10);
    QTRY_VERIFY_WITH_TIMEOUT(!r.panel(1).field(1)->text().trimmed().isEmpty(), kLongWaitMs);
    QVERIFY2(r.prompts.messages.isEmpty(), qPrintable(r.prompts.messages.join('|')));
}

void DesktopStartTest::object_folder_without_object_is_not_offered() {
    // Started in a folder of its own (not the user's folder), a missing object is reported as
    // it always was.
    Folder f;
    write_ini(f);
    write_types(f.file(kDemoTypesFile));
    Running r;
    QVERIFY(r.start());
    QVERIFY(r.prompts.questions.isEmpty());
    QCOMPARE(r.prompts.messages.size(), 1);
    QVERIFY(r.prompts.messages[0].contains(QStringLiteral("noname.dt")));
}

void DesktopStartTest::port_without_rights_names_the_group_to_join() {
    if (::geteuid() != 0) QSKIP("needs root to open the port as the unprivileged user nobody");
    const passwd* nobody = ::getpwnam("nobody");
    const group* dialout = ::getgrnam("dialout");
    if (!nobody || !dialout) QSKIP("no user nobody or no group dialout");
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    DemoLine sim;
    const std::string dev = sim.pty->slave_path();
    QCOMPARE(::chown(dev.c_str(), 0, dialout->gr_gid), 0);
    QCOMPARE(::chmod(dev.c_str(), 0660), 0);
    Folder f;
    QCOMPARE(::chmod(f.path().c_str(), 0755), 0);  // nobody reads the station's files
    write_ini(f, dev);
    write_types(f.file(kDemoTypesFile));
    write_object(f.file(kDemoObjectFile), [](DeviceModel&) {});
    write_program_settings(f.file(kSettingsFileName), demo_settings());

    // The station starts as nobody (effective ids; root's supplementary group is only its own),
    // as an operator outside dialout would.
    Running r;
    QCOMPARE(::setegid(gid), 0);
    QCOMPARE(::seteuid(uid), 0);
    const bool started = r.start();
    QCOMPARE(::seteuid(0), 0);
    QCOMPARE(::setegid(0), 0);
    QVERIFY(started);
    QVERIFY(!r.controller().port_open());
    // The port is named with the group to join. Besides it, only the history may speak: nobody
    // cannot write its file into the station's folder.
    const QString port_message =
        QStringLiteral("Нет прав на %1: добавьте пользователя в группу dialout")
            .arg(QString::fromStdString(dev));
    QVERIFY2(r.prompts.messages.count(port_message) == 1,
             qPrintable(r.prompts.messages.join('\n')));
    for (const QString& m : r.prompts.messages)
        QVERIFY2(m == port_message || m.startsWith(QStringLiteral("История ")), qPrintable(m));
}

void DesktopStartTest::about_window_and_kalvorctl_give_one_version() {
    AboutWindow about;
    about.show();
    auto* label = about.findChild<QLabel*>(QStringLiteral("LabelVersion"));
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("Kalvor ver%1").arg(QString::fromUtf8(kProgramVersion)));
    QProcess p;
    p.start(QStringLiteral(KALVORCTL_PATH), {QStringLiteral("--version")});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).trimmed().split('\n');
    QCOMPARE(lines.value(0),
             QStringLiteral("kalvorctl %1").arg(QString::fromUtf8(kProgramVersion)));
    // Both state the same licence.
    auto* licence = about.findChild<QLabel*>(QStringLiteral("LabelLicence"));
    QVERIFY(licence);
    QVERIFY(licence->text().contains(QStringLiteral("GPL-3.0-or-later")));
    QCOMPARE(lines.value(1), licence->text());
}

QTEST_MAIN(DesktopStartTest)
#include "desktop_start_test.moc"
