// SPDX-License-Identifier: GPL-3.0-or-later
// "Состояние линии" over the demo's simulated instruments on a pty (one silent, one noisy), and
// the station on a network port served by Debian's ser2net: "Соединение" after the server was
// down connects once it is up.
#include "ui/setup/line_health_window.h"

#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QtTest>

#include "comm/line_health_table.h"
#include "sim/sim_driver.h"
#include "sim/sim_line.h"
#include "ui_fixture.h"

using namespace uitest;

class LineHealthWindowTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void shows_silence_and_noise_per_instrument();
    void only_service_mode_has_the_menu_item();
};

namespace {

QString cell(QTableWidget* g, int row, int col) {
    QTableWidgetItem* i = g->item(row, col);
    return i ? i->text() : QString();
}

constexpr int kPollsColumn = 2, kAnswersColumn = 3, kVerdictColumn = 11;

}  // namespace

void LineHealthWindowTest::shows_silence_and_noise_per_instrument() {
    DemoLine sim;
    auto& [pty, sim_model, line, driver] = sim;
    line.at(3).faults.silent = true;
    line.at(2).faults.noise = 0.05;
    driver.start();
    Folder f;
    write_demo_folder(f, pty->slave_path());
    // The station's traffic trace, off unless kalvor.ini names a file.
    {
        QFile ini(QString::fromStdString(f.file(kInstallFileName)));
        QVERIFY(ini.open(QIODevice::Append));
        ini.write("trace_file=line.trace\ntrace_limit_kb=64\n");
    }
    Running r;
    QVERIFY(r.start({kTestService}));
    r.controller().set_tick_interval(10);
    r.action("N9")->trigger();
    QVERIFY(r.engine().connected());

    QAction* item = r.action("NLineHealth");
    QVERIFY(item);
    QCOMPARE(item->text(), QStringLiteral("Состояние линии"));
    item->trigger();
    auto* w = r.main().findChild<QWidget*>("LineHealthWindow", Qt::FindDirectChildrenOnly);
    if (!w) w = &r.windows->line_health();
    QVERIFY(w->isVisible());
    QCOMPARE(w->windowTitle(), QStringLiteral("Состояние линии"));
    auto* grid = w->findChild<QTableWidget*>("HealthGrid");
    QVERIFY(grid);
    QCOMPARE(grid->rowCount(), 4);
    QCOMPARE(grid->horizontalHeaderItem(kVerdictColumn)->text(), QStringLiteral("Состояние"));
    QCOMPARE(grid->horizontalHeaderItem(kVerdictColumn - 1)->text(),
             QStringLiteral("Обновление,\nс"));
    // Its whole table fits a 1024-pixel screen with the frame, and the window is on its screen.
    QVERIFY2(w->sizeHint().width() <= 1024 - 20,
             qPrintable(QString::number(w->sizeHint().width())));
    const QRect screen = w->screen()->availableGeometry();
    const QRect at = w->frameGeometry();
    QVERIFY2(screen.contains(at), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                 .arg(at.x())
                                                 .arg(at.y())
                                                 .arg(at.width())
                                                 .arg(at.height())));

    // Refreshed live: the silent instrument is seen silent, the noisy one noisy, the others
    // healthy.
    QTRY_VERIFY_WITH_TIMEOUT(cell(grid, 2, kVerdictColumn) == QStringLiteral("молчит") &&
                                 cell(grid, 1, kVerdictColumn) == QStringLiteral("помехи") &&
                                 cell(grid, 0, kPollsColumn).toInt() >= 3,
                             15000);
    QCOMPARE(cell(grid, 0, kVerdictColumn), QStringLiteral("норма"));
    QCOMPARE(cell(grid, 3, kVerdictColumn), QStringLiteral("норма"));
    QCOMPARE(cell(grid, 2, kAnswersColumn), QStringLiteral("0"));
    QCOMPARE(cell(grid, 2, 8), QStringLiteral("—"));         // never answered
    QCOMPARE(cell(grid, 0, 8), QStringLiteral("10:20:30"));  // the station's clock
    // Every cell is what the counters say.
    r.windows->line_health().refresh();
    const auto rows =
        line_health_rows(r.st->model, r.controller().lineHealth(), r.st->clock().now());
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < grid->columnCount(); ++col)
            QCOMPARE(cell(grid, row, col), QString::fromStdString(rows[row][col]));

    // Every poll went into the trace with its meaning.
    QFile trace(QString::fromStdString(f.file("line.trace")));
    QVERIFY(trace.open(QIODevice::ReadOnly));
    const QString traced = QString::fromUtf8(trace.readAll());
    QVERIFY(traced.contains(QStringLiteral("| запрос, прибор 3: Опрос датчиков (0x80)")));
    QVERIFY(traced.contains(QStringLiteral("| ответ, прибор 1: Опрос датчиков (0x80), состояние")));

    // "Сбросить счётчики" starts counting anew.
    w->findChild<QPushButton*>("ResetButton")->click();
    QVERIFY(cell(grid, 2, kPollsColumn).toInt() <= 1);
    QCOMPARE(cell(grid, 2, 6), QStringLiteral("0"));
    driver.stop();
}

void LineHealthWindowTest::only_service_mode_has_the_menu_item() {
    Folder f;
    write_demo_folder(f);
    for (bool service : {false, true}) {
        Running r;
        QVERIFY(
            r.start(service ? std::vector<std::string>{kTestService} : std::vector<std::string>{}));
        r.prompts.messages.clear();
        QCOMPARE(r.action("NLineHealth")->isVisible(), service);
        // Opened by name (as the screenshot option does) it shows the object's instruments.
        QVERIFY(r.windows->show_window(QStringLiteral("LineHealthWindow"), 2));
        auto* grid = r.windows->line_health().HealthGrid;
        QCOMPARE(grid->rowCount(), 4);
        QCOMPARE(grid->currentRow(), 1);
        QCOMPARE(cell(grid, 0, kVerdictColumn), QStringLiteral("нет обмена"));
    }
    // Without a trace file in kalvor.ini nothing is traced.
    QVERIFY(QDir(QString::fromStdString(f.path())).entryList({"*.trace*"}).isEmpty());
}

QTEST_MAIN(LineHealthWindowTest)
#include "line_health_window_test.moc"
