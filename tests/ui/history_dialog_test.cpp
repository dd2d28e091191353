// SPDX-License-Identifier: GPL-3.0-or-later
// The station's own file dialogs shown on a start folder that holds the station's open history:
// listing the folder leaves the history's locks with the station, so that kalvorctl sees every
// calibration the station writes afterwards and never takes the station's log for unused.
#include <sqlite3.h>
#include <sys/stat.h>

#include <QFileDialog>
#include <QFileSystemModel>
#include <QProcess>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../common/history_files.h"
#include "history/station_history.h"
#include "ui_fixture.h"

using namespace uitest;

namespace {
// The locks /proc/locks lists on the file at `path` (only this process has it open, so they
// are this process's).
int locks_on(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    const std::string inode = std::to_string(st.st_ino);
    std::ifstream f("/proc/locks");
    std::string line;
    int n = 0;
    while (std::getline(f, line)) {
        // "1: OFDLCK ADVISORY READ -1 00:2a:1234 128 128": the file is MAJOR:MINOR:INODE.
        std::istringstream words(line);
        std::string w;
        while (words >> w)
            if (std::count(w.begin(), w.end(), ':') == 2) {
                if (w.substr(w.rfind(':') + 1) == inode) ++n;
                break;
            }
    }
    return n;
}

using kalvor::test::holds_current;
using kalvor::test::integrity;

// Cancels the file dialog the station shows once its model has listed `names` in `dir` with
// each file's type (what a dialog reads a file for), or once it has waited too long for that.
class CancelWhenListed {
  public:
    CancelWhenListed(const QString& dir, const QStringList& names) {
        waited_.start();
        QObject::connect(&poll_, &QTimer::timeout, [this, dir, names] {
            QFileDialog* d = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* f = qobject_cast<QFileDialog*>(w); f && f->isVisible()) d = f;
            if (!d) return;
            auto* model = d->findChild<QFileSystemModel*>();
            bool all = model != nullptr;
            for (const QString& n : names) {
                const QModelIndex i = all ? model->index(dir + "/" + n) : QModelIndex();
                all = all && i.isValid() && !model->type(i).isEmpty();
            }
            listed = all;
            if (listed || waited_.elapsed() > kLongWaitMs) d->reject();
        });
        poll_.start(20);
    }
    bool listed = false;

  private:
    QTimer poll_;
    QElapsedTimer waited_;
};

// Instrument 1 of the demo object as the history knows it.
HistoryInstrument demo_instrument() {
    DeviceModel m;
    make_demo_types(m);
    make_demo_object(m);
    return {1, m.slots[1].data_dir.str()};
}
}  // namespace

class HistoryDialogTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void file_dialogs_leave_the_history_locked();
};

void HistoryDialogTest::file_dialogs_leave_the_history_locked() {
    Folder f;
    write_demo_folder(f);
    auto station = open_station_history(InstallSettings{}, f.path());
    QVERIFY2(station.history, station.error.c_str());
    const std::string path = f.file("history.sqlite");
    const HistoryInstrument key = demo_instrument();
    int written = 0;
    const auto write_calibration = [&] {
        CalibrationEntry e;
        e.minute = 1000 + written;
        e.sensor = 1;
        e.host = "station";
        e.after.a0 = ++written;
        const Status added = station.history->add_calibration(key, e);
        QVERIFY2(added.ok(), added.error().c_str());
        station.history->add(key, HistoryRecord{100 * written, written, {7.0f}});
        const Status flushed = station.history->flush();
        QVERIFY2(flushed.ok(), flushed.error().c_str());
    };
    write_calibration();
    // Written in the log: the log and its index are there, open and locked.
    const std::vector<std::string> files{path, path + "-wal", path + "-shm"};
    for (const auto& p : files) QVERIFY2(holds_current(p), p.c_str());
    const int held = locks_on(path + "-shm");
    QVERIFY2(held > 0, "the history's index holds no lock before any dialog");
    const int held_file = locks_on(path);

    QtPrompts prompts;
    const QString dir = QString::fromStdString(f.path());
    const QStringList names{"history.sqlite", "history.sqlite-wal", "history.sqlite-shm"};
    for (const bool save : {false, true}) {
        const QString filter = QStringLiteral("Все файлы (*)");
        CancelWhenListed cancel(dir, names);
        const QString chosen = save ? prompts.save_file(filter, dir, QStringLiteral("Отчёт.pdf"))
                                    : prompts.open_file(filter, dir, QString());
        QVERIFY(chosen.isEmpty());
        QVERIFY2(cancel.listed, "the dialog never listed the history's files");

        QCOMPARE(locks_on(path + "-shm"), held);
        QCOMPARE(locks_on(path), held_file);
        write_calibration();
        QProcess ctl;
        ctl.setWorkingDirectory(dir);
        ctl.start(QStringLiteral(KALVORCTL_PATH),
                  {"history", "--calibrations", "--instrument", "1", "--object", kDemoObjectFile,
                   "--types", kDemoTypesFile});
        QVERIFY(ctl.waitForFinished(kLongWaitMs));
        const QString out = QString::fromUtf8(ctl.readAllStandardOutput());
        QVERIFY2(ctl.exitCode() == 0, qPrintable(out + ctl.readAllStandardError()));
        QCOMPARE(out.count(QStringLiteral("\"sensor\":1")), written);
        // The station's log is still the one on the disk: kalvorctl did not take the history
        // for unused and remove it.
        for (const auto& p : files) QVERIFY2(holds_current(p), p.c_str());
        QCOMPARE(locks_on(path + "-shm"), held);
    }
    QCOMPARE(integrity(path), std::string("ok"));
}

QTEST_MAIN(HistoryDialogTest)
#include "history_dialog_test.moc"
