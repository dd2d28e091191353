// SPDX-License-Identifier: GPL-3.0-or-later
// The demo object's picture from kalvorctl: demo-files draws it without a display, with the
// station's own drawing code, and a picture that cannot be written is reported.
#include "picture/demo_picture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// kalvorctl as an administrator's shell runs it: no display, no Qt platform chosen.
QProcess* demo_files(const QString& dir) {
    auto* p = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(v));
    p->setProcessEnvironment(env);
    p->start(QStringLiteral(KALVORCTL_PATH), {QStringLiteral("demo-files"), dir});
    return p;
}

QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class DemoPictureTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void demo_files_draw_the_stations_picture_without_a_display();
    void a_picture_that_cannot_be_written_is_reported();
};

void DemoPictureTest::demo_files_draw_the_stations_picture_without_a_display() {
    QTemporaryDir dir;
    std::unique_ptr<QProcess> p(demo_files(dir.path()));
    QVERIFY(p->waitForFinished(60000));
    QCOMPARE(p->exitStatus(), QProcess::NormalExit);
    QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
    for (const char* f : {"pHtip.tp", "demo.dt", "Kalvr.cfg", "plant.jpg"})
        QVERIFY2(QFile::exists(dir.filePath(QString::fromLatin1(f))), f);

    const QString ours = dir.filePath(QStringLiteral("station.jpg"));
    QString error;
    QVERIFY2(kalvor::picture::save_demo_picture(ours, &error), qPrintable(error));
    const QImage img(dir.filePath(QStringLiteral("plant.jpg")));
    QCOMPARE(img.size(), QSize(1184, 800));
    // The same drawing code and the same JPEG writer: the same bytes as the station's.
    QCOMPARE(read_all(dir.filePath(QStringLiteral("plant.jpg"))), read_all(ours));
}

void DemoPictureTest::a_picture_that_cannot_be_written_is_reported() {
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("plant.jpg")));  // a folder in its place
    std::unique_ptr<QProcess> p(demo_files(dir.path()));
    QVERIFY(p->waitForFinished(60000));
    QCOMPARE(p->exitCode(), 1);
    const QString err = QString::fromUtf8(p->readAllStandardError());
    QVERIFY2(
        err.startsWith(QStringLiteral("kalvorctl: ") + dir.filePath(QStringLiteral("plant.jpg"))),
        qPrintable(err));
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("plant.jpg"))).isDir());
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("demo.dt"))));
}

QTEST_MAIN(DemoPictureTest)
#include "demo_picture_test.moc"
