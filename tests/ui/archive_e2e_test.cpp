// SPDX-License-Identifier: GPL-3.0-or-later
// The archive manager end to end: real windows (offscreen) on the demo object, the simulated
// instruments on a real pseudo-terminal, the engine stepped every 10 ms.
#include <sys/stat.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include "archive/archive_store.h"
#include "comm/pty.h"
#include "history/sqlite_history.h"
#include "model/file_io.h"
#include "sim/sim_driver.h"
#include "sim/sim_line.h"
#include "ui/trends/archive_chart.h"
#include "ui/trends/archive_manager.h"
#include "ui/trends/report_dialog.h"
#include "ui_fixture.h"

using namespace uitest;

namespace {

struct SimOnPty {
    std::optional<PtyPair> pty;
    DeviceModel model;
    std::unique_ptr<SimLine> line;
    std::unique_ptr<SimDriver> driver;

    explicit SimOnPty(SimOptions o) {
        auto p = PtyPair::open();
        if (!p) qFatal("pty: %s", p.error().c_str());
        pty.emplace(std::move(*p));
        make_demo_types(model);
        make_demo_object(model);
        line = std::make_unique<SimLine>(model, o);
        driver = std::make_unique<SimDriver>(pty->master_fd(), *line);
    }
    ~SimOnPty() { driver.reset(); }
    template <typename F>
    auto locked(F&& f) {
        return driver->locked(std::forward<F>(f));
    }
};

// The day file the headless `kalvorctl archive` writes for instrument `s` of what the simulator
// holds: every record, through the store's line format, CR LF.
std::string expected_file(SimOnPty& sim, const DeviceModel& m, int s) {
    ArchiveStore want;
    sim.locked([&] {
        int n = 0;
        for (const SimRecord& r : sim.line->at(s).archive)
            arline(want, m, s, ++n, stamp_text(r.stamp), r.values.data(),
                   static_cast<int>(r.values.size()));
        return 0;
    });
    std::string out;
    for (const auto& l : want.lines) out += l + "\r\n";
    return out;
}

std::string read_all(const std::string& path) {
    auto b = read_file(path);
    return b ? std::string(b->begin(), b->end()) : std::string("(missing)");
}

void write_folder(const Folder& f, const std::string& port) {
    write_ini(f, port);
    write_program_settings(f.file(kSettingsFileName), demo_settings());
    write_types(f.file(kDemoTypesFile));
    write_object(f.file(kDemoObjectFile), [](DeviceModel& m) {
        for (int s = 1; s <= 4; ++s) m.comp[s].cells[4] = "data/pH" + std::to_string(s) + "/";
    });
}

}  // namespace

class ArchiveE2ETest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void receive_all_writes_the_day_files_byte_for_byte();
    void receive_all_shows_every_outcome_in_the_status_line();
    void clock_correction_and_erase();
    void receive_new_takes_what_the_history_lacks();
    void report_of_the_history_saved_as_pdf();
};

void ArchiveE2ETest::receive_all_writes_the_day_files_byte_for_byte() {
    SimOptions o;
    o.archive_records = 150;
    SimOnPty sim(o);
    sim.locked([&] {
        sim.line->at(1).faults.damaged = {7, 8, 120};
        sim.line->at(1).faults.noise = 0.005;
        sim.line->at(2).faults.no_archive = true;
        sim.line->at(4).faults.silent = false;
        return 0;
    });
    sim.driver->start();
    Folder f;
    write_folder(f, sim.pty->slave_path());
    Running r;
    QVERIFY(r.start({kTestService}));
    r.controller().set_tick_interval(10);
    r.action("N9")->trigger();
    QVERIFY(r.engine().connected());
    // The instruments' folders are created when asked (one level: "data" must be there).
    QVERIFY(QDir().mkpath(QString::fromStdString(f.file("data"))));
    r.prompts.answer = true;

    ArchiveManager& a = r.windows->archive_manager();
    r.action("N10")->trigger();
    QCOMPARE(a.ComboBox1->count(), 4);
    a.BitBtn2->click();
    QVERIFY(!a.BitBtn2->isEnabled());
    QVERIFY(!a.ComboBox1->isEnabled());
    // During the first transfer the record list grows and the gauge moves.
    QTRY_VERIFY_WITH_TIMEOUT(a.ListBox1->count() > 20, kLongWaitMs);
    QVERIFY(a.ProgressBar1->value() > 0);
    // KALVOR_SHOT_DIR: a picture of the window mid-transfer, for looking at.
    if (qEnvironmentVariableIsSet("KALVOR_SHOT_DIR"))
        a.grab().save(qEnvironmentVariable("KALVOR_SHOT_DIR") + "/archive-manager-transfer.png");
    QTRY_VERIFY_WITH_TIMEOUT(a.BitBtn2->isEnabled(), 120000);
    QVERIFY(a.ComboBox1->isEnabled());

    const DeviceModel& m = r.st->model;
    for (int s : {1, 3, 4}) {
        const std::string path = f.file("data/pH" + std::to_string(s) + "/0503.txt");
        const std::string got = read_all(path), want = expected_file(sim, m, s);
        if (got != want) {
            std::size_t i = 0;
            while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
            qWarning("at %zu of %zu/%zu: got '%s' want '%s'", i, got.size(), want.size(),
                     got.substr(i > 40 ? i - 40 : 0, 100).c_str(),
                     want.substr(i > 40 ? i - 40 : 0, 100).c_str());
        }
        QVERIFY2(got == want, path.c_str());
    }
    QVERIFY(!QFile::exists(QString::fromStdString(f.file("data/pH2/0503.txt"))));
    QCOMPARE(a.ListBox2->count(), 3);
    QCOMPARE(a.ListBox2->item(2)->text(), QStringLiteral("Сброс"));
    QVERIFY(r.controller().archive().autosave_off);
    QVERIFY(!r.controller().archive().receive_all);
}

// A receive-all run over instruments that each end differently: the status line shows each
// outcome in turn, the manager names the last one, and the run still ends.
void ArchiveE2ETest::receive_all_shows_every_outcome_in_the_status_line() {
    SimOptions o;
    o.archive_records = 20;
    SimOnPty sim(o);
    sim.locked([&] {
        sim.line->at(1).faults.type_mismatch = true;  // every record fails its check
        sim.line->at(3).faults.silent = true;         // no count
        sim.line->at(4).archive.clear();              // a count of 0
        return 0;
    });
    sim.driver->start();
    Folder f;
    write_folder(f, sim.pty->slave_path());
    Running r;
    QVERIFY(r.start({kTestService}));
    r.controller().set_tick_interval(10);
    r.action("N9")->trigger();
    QVERIFY(r.engine().connected());
    QVERIFY(QDir().mkpath(QString::fromStdString(f.file("data"))));
    r.prompts.answer = true;
    QStringList shown;
    QObject::connect(&r.controller(), &StationController::statusChanged, &r.controller(),
                     [&](const QString& t) {
                         if (shown.isEmpty() || shown.back() != t) shown << t;
                     });

    ArchiveManager& a = r.windows->archive_manager();
    r.action("N10")->trigger();
    a.BitBtn2->click();
    QTRY_VERIFY_WITH_TIMEOUT(a.BitBtn2->isEnabled(), 120000);
    for (const char* want : {"Error", "3-Нет ответа", "4-Архив пуст"})
        QVERIFY2(shown.contains(QString::fromUtf8(want)), qPrintable(shown.join(" | ")));
    QVERIFY(shown.indexOf("Error") < shown.indexOf("3-Нет ответа"));
    QVERIFY(shown.indexOf("3-Нет ответа") < shown.indexOf("4-Архив пуст"));
    QCOMPARE(a.LabelState->text(), QStringLiteral("Прибор 4: архив пуст."));
    QVERIFY(QFile::exists(QString::fromStdString(f.file("data/pH2/0503.txt"))));
    if (qEnvironmentVariableIsSet("KALVOR_SHOT_DIR")) {
        r.main().grab().save(qEnvironmentVariable("KALVOR_SHOT_DIR") + "/status-archive-empty.png");
        a.grab().save(qEnvironmentVariable("KALVOR_SHOT_DIR") + "/archive-manager-empty.png");
    }
}

void ArchiveE2ETest::clock_correction_and_erase() {
    SimOptions o;
    o.archive_records = 30;
    o.start_stamp = {23, 1000};  // far from the PC clock
    SimOnPty sim(o);
    sim.driver->start();
    Folder f;
    write_folder(f, sim.pty->slave_path());
    {
        // "Удалить" outside service mode (started without the service code) is refused and
        // reaches nothing.
        Running plain;
        QVERIFY(plain.start());
        QVERIFY(!plain.st->service_mode());
        plain.controller().set_tick_interval(10);
        plain.action("N9")->trigger();
        plain.action("N10")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(plain.engine().connected(), kLongWaitMs);
        plain.prompts.answer = true;
        plain.windows->archive_manager().BitBtn3->click();
        QTest::qWait(300);
        QCOMPARE(sim.locked([&] { return sim.line->at(1).erases; }), 0);
        QCOMPARE(sim.locked([&] { return static_cast<int>(sim.line->at(1).archive.size()); }), 30);
        QVERIFY(!plain.prompts.messages.isEmpty());
        QVERIFY(plain.prompts.messages.last().contains(QStringLiteral("сервисном режиме")));
    }
    Running r;
    QVERIFY(r.start({kTestService}));
    r.controller().set_tick_interval(10);
    r.action("N9")->trigger();
    ArchiveManager& a = r.windows->archive_manager();
    r.action("N10")->trigger();

    // The selected instrument's clock shows while the window is open.
    QTRY_VERIFY_WITH_TIMEOUT(!a.Edit1->text().isEmpty(), kLongWaitMs);
    QVERIFY2(a.Edit1->text().contains(QStringLiteral(".23  ")), qPrintable(a.Edit1->text()));

    // "Корр.времени" sets the instrument's clock to the PC time (the injected clock).
    r.clock.t = {2024, 3, 1, 10, 5, 59};
    a.BitBtn6->click();
    QTRY_VERIFY_WITH_TIMEOUT(
        sim.locked([&] { return sim.line->at(1).clock_base == pc_stamp(r.clock.t); }), kLongWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(a.Edit1->text(), QStringLiteral("01.03.24  10:05"), kLongWaitMs);

    // In service mode, after the confirmation, the instrument's archive is erased.
    r.prompts.answer = false;
    a.BitBtn3->click();
    QTest::qWait(300);
    QCOMPARE(sim.locked([&] { return sim.line->at(1).erases; }), 0);
    // The question is one whose yes destroys: its default button is "Нет".
    QVERIFY(r.prompts.destructive.last().startsWith(QStringLiteral("Удалить архив из прибора")));
    r.prompts.answer = true;
    a.BitBtn3->click();
    QTRY_VERIFY_WITH_TIMEOUT(sim.locked([&] { return sim.line->at(1).erases; }) == 1, kLongWaitMs);
    QCOMPARE(sim.locked([&] { return static_cast<int>(sim.line->at(1).archive.size()); }), 0);
}

// "Принять новые": the history keeps every record once; a new-only read starts at the newest
// record held, or from record 1 when the instrument's archive was erased and refilled since.
void ArchiveE2ETest::receive_new_takes_what_the_history_lacks() {
    SimOptions o;
    o.archive_records = 300;
    SimOnPty sim(o);
    sim.driver->start();
    Folder f;
    write_folder(f, sim.pty->slave_path());
    Running r;
    QVERIFY(r.start({kTestService}));
    r.controller().set_tick_interval(10);
    r.action("N9")->trigger();
    QVERIFY(r.engine().connected());
    QVERIFY(r.controller().history());
    int finished = 0;
    QObject::connect(&r.controller(), &StationController::archiveFinished, &r.controller(),
                     [&](int) { ++finished; });
    ArchiveManager& a = r.windows->archive_manager();
    r.action("N10")->trigger();
    QCOMPARE(a.selected_slot(), 1);
    auto held = [&] {
        auto h = SqliteHistory::open(f.file("history.sqlite"));
        if (!h) qFatal("%s", h.error().c_str());
        auto recs = (*h)->records({1, "data/pH1/"}, INT64_MIN / 2, INT64_MAX / 2);
        return recs ? static_cast<int>(recs->size()) : -1;
    };
    auto asked_from = [&] {
        // The record number of the last archive request that reached instrument 1.
        return sim.locked([&] {
            int n = -1;
            for (const SimRequest& q : sim.line->requests())
                if (q.address == 1 && q.command == 0x40 && q.frame.size() >= 6)
                    n = q.frame[4] | q.frame[5] << 8;
            return n;
        });
    };
    struct Step {
        const char* what;
        int grow, refill;  // what the instrument's archive does first
        QPushButton* button;
        int received, history;  // the list shows what was new: never the record held before
        int asked;              // the record the last request asked for
        const char* told;       // the start of the state line's report; null: not checked
    };
    const Step steps[] = {
        {"Принять", 0, 0, a.BitBtn4, 300, 300, 1, nullptr},
        {"Принять again", 0, 0, a.BitBtn4, 300, 300, 1, nullptr},
        {"grown by 20", 20, 0, a.ReceiveNew, 20, 320, 300,
         "Прибор 1: новых записей: 20, последняя "},
        {"erased, 50 later", 0, 50, a.ReceiveNew, 50, 370, 1,
         "Прибор 1: новых записей: 50, последняя "},
        {"nothing new", 0, 0, a.ReceiveNew, 0, 370, 50, "Прибор 1: новых записей нет"}};
    for (const Step& s : steps) {
        sim.locked([&] {
            if (s.grow) sim.line->grow_archive(1, s.grow);
            if (s.refill) sim.line->refill_archive(1, s.refill);
            return 0;
        });
        const int before = finished;
        s.button->click();
        QTRY_VERIFY2_WITH_TIMEOUT(finished > before, s.what, 120000);
        QCOMPARE(a.ListBox1->count(), s.received);
        QCOMPARE(held(), s.history);
        QCOMPARE(asked_from(), s.asked);
        if (s.told) {
            QVERIFY2(a.LabelState->text().startsWith(QString::fromUtf8(s.told)),
                     qPrintable(a.LabelState->text()));
            QCOMPARE(r.main().status_text(), a.LabelState->text());
        }
    }
    // The whole archive again: the list starts with the instrument's first record.
    a.BitBtn4->click();
    QTRY_VERIFY_WITH_TIMEOUT(a.ListBox1->count() == 50, 120000);
    QVERIFY(a.ListBox1->item(0)->text().startsWith(QString::fromStdString(
        stamp_text(sim.locked([&] { return sim.line->at(1).archive[0].stamp; })))));
    if (qEnvironmentVariableIsSet("KALVOR_SHOT_DIR"))
        a.grab().save(qEnvironmentVariable("KALVOR_SHOT_DIR") + "/archive-manager-new.png");

    // The chart opens the whole history of the instrument, thinned to two points a pixel
    // column; zoomed in, the visible range is read again at full detail.
    ArchiveChart& g = r.windows->archive_chart();
    g.show();
    QVERIFY(g.showPeriod(1, 0, 100 * 525600));
    QCOMPARE(g.shown_records().size(), std::size_t{370});
    const int width = g.Chart1->axisRect()->width();
    QVERIFY(g.Series1->data()->size() > 0);
    QVERIFY(g.Series1->data()->size() <= 2 * std::max(100, width));
    const double first = g.Series1->data()->constBegin()->key;
    g.Chart1->xAxis->setRange(first, first + 3599);  // the first hour: six records
    QTRY_COMPARE_WITH_TIMEOUT(g.shown_records().size(), std::size_t{6}, kLongWaitMs);
    QCOMPARE(g.Series1->data()->size(), 6);
    // "Экспорт CSV…" zoomed in asks whether the whole period or the view is wanted, writes
    // that and says what it wrote; declined, it writes nothing.
    struct Export {
        int choice;
        const char* file;
        long rows;  // CSV rows below the heading; -1: no file
    };
    for (const Export& e :
         {Export{-1, "declined.csv", -1}, Export{1, "view.csv", 6}, Export{0, "whole.csv", 370}}) {
        const QString path = QString::fromStdString(f.file(e.file));
        r.prompts.choice = e.choice;
        r.prompts.files = {path};
        r.prompts.messages.clear();
        g.ExportPeriod->trigger();
        QCOMPARE(r.prompts.offered.size(), 2);
        QVERIFY(r.prompts.offered[0].startsWith(QStringLiteral("Весь период (записей: 370)")));
        QVERIFY(r.prompts.offered[1].contains(QStringLiteral("записей: 6)")));
        if (e.rows < 0) {
            QVERIFY(!QFile::exists(path));
            QVERIFY(r.prompts.messages.isEmpty());
            r.prompts.files.clear();
            continue;
        }
        const std::string csv = read_all(f.file(e.file));
        QCOMPARE(std::count(csv.begin(), csv.end(), '\n'), e.rows + 1);
        QCOMPARE(
            r.prompts.messages,
            QStringList{QStringLiteral("CSV записан: строк %1, файл %2").arg(e.rows).arg(path)});
    }
    QCOMPARE(g.shown_records().size(), std::size_t{6});
    if (qEnvironmentVariableIsSet("KALVOR_SHOT_DIR")) {
        g.onReset();
        g.grab().save(qEnvironmentVariable("KALVOR_SHOT_DIR") + "/archive-chart-history.png");
    }
}

// "Отчёт…" over the harvested history: the dialog chooses the instrument and the days, the file
// is answered through the prompts; a refused file dialog, an empty period and a path that is
// not a regular file write nothing and, but for the first, say why.
void ArchiveE2ETest::report_of_the_history_saved_as_pdf() {
    SimOptions o;
    o.archive_records = 200;
    SimOnPty sim(o);
    sim.driver->start();
    Folder f;
    write_folder(f, sim.pty->slave_path());
    Running r;
    QVERIFY(r.start({kTestService}));
    r.controller().set_tick_interval(10);
    r.action("N9")->trigger();
    QVERIFY(r.engine().connected());
    bool finished = false;
    QObject::connect(&r.controller(), &StationController::archiveFinished, &r.controller(),
                     [&](int) { finished = true; });
    ArchiveManager& a = r.windows->archive_manager();
    r.action("N10")->trigger();
    QCOMPARE(a.Report->text(), QStringLiteral("Отчёт…"));
    a.BitBtn4->click();
    QTRY_VERIFY_WITH_TIMEOUT(finished, 120000);
    // The days the harvested records cover.
    int64_t first = 0, last = 0;
    {
        auto h = SqliteHistory::open(f.file("history.sqlite"));
        QVERIFY2(h, h ? "" : h.error().c_str());
        auto recs = (*h)->records({1, "data/pH1/"}, INT64_MIN / 2, INT64_MAX / 2);
        QVERIFY(recs && !recs->empty());
        first = recs->front().minute;
        last = recs->back().minute;
    }
    auto day = [](int64_t minute) {
        const CivilTime t = minute_civil(minute);
        return QDate(t.year, t.month, t.day);
    };
    const QString name = QString::fromStdString(r.st->model.slots[1].name.str());
    const QString period =
        QStringLiteral("%1 – %2").arg(day(first).toString(QStringLiteral("dd.MM.yyyy")),
                                      day(last).toString(QStringLiteral("dd.MM.yyyy")));
    const QString fifo = QString::fromStdString(f.file("queue.pdf"));
    QCOMPARE(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);

    struct Case {
        const char* what;
        QString file;     // the file dialog's answer; empty: refused
        int days_before;  // the period ends this many days before the records' first day
        bool written;
        const char* message;  // the start of what the operator is told; null: nothing
    };
    const Case cases[] = {
        {"saved", QString::fromStdString(f.file("report.pdf")), -1, true, nullptr},
        {"file dialog refused", QString(), -1, false, nullptr},
        {"no records in the period", QString::fromStdString(f.file("empty.pdf")), 40, false,
         "В истории нет записей прибора"},
        {"not a regular file", fifo, -1, false, "Отчёт не записан"},
    };
    for (const Case& c : cases) {
        r.prompts.messages.clear();
        r.prompts.files = c.file.isEmpty() ? QStringList{} : QStringList{c.file};
        bool asked = false;
        // The dialog is modal: it is filled in and accepted from inside its own loop.
        QTimer::singleShot(0, &a, [&] {
            auto* d = qobject_cast<ReportDialog*>(QApplication::activeModalWidget());
            if (!d) return;
            asked = true;
            QCOMPARE(d->slot(), 1);
            // Offered first: the 30 days up to the station's today.
            const CivilTime now = r.st->clock().now();
            QCOMPARE(d->To->date(), QDate(now.year, now.month, now.day));
            QCOMPARE(d->From->date(), d->To->date().addDays(-29));
            if (qEnvironmentVariableIsSet("KALVOR_SHOT_DIR") && c.written)
                d->grab().save(qEnvironmentVariable("KALVOR_SHOT_DIR") + "/report-dialog.png");
            const QDate from = c.days_before < 0 ? day(first) : day(first).addDays(-c.days_before);
            const QDate to = c.days_before < 0 ? day(last) : from.addDays(5);
            d->From->setDate(from);
            d->To->setDate(to);
            QVERIFY(d->ToPdf->isChecked());
            d->Buttons->button(QDialogButtonBox::Ok)->click();
        });
        a.Report->click();
        QVERIFY2(asked, c.what);
        const bool exists = QFileInfo(c.file).isFile();
        QVERIFY2(exists == c.written, c.what);
        if (c.message) {
            QVERIFY2(r.prompts.messages.size() == 1, c.what);
            QVERIFY2(r.prompts.messages[0].startsWith(QString::fromUtf8(c.message)),
                     qPrintable(r.prompts.messages[0]));
        } else {
            QVERIFY2(r.prompts.messages.isEmpty(), c.what);
        }
    }
    QVERIFY(!QFileInfo::exists(QString::fromStdString(f.file("empty.pdf"))));
    QVERIFY(!QFileInfo(fifo).isFile());

    QProcess p;
    p.start(QStringLiteral("pdftotext"),
            {QStringLiteral("-raw"), QString::fromStdString(f.file("report.pdf")),
             QStringLiteral("-")});
    QVERIFY(p.waitForFinished(60000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(text.contains(name), qPrintable(text.left(400)));
    QVERIFY2(text.contains(period), qPrintable(text.left(400)));
    if (qEnvironmentVariableIsSet("KALVOR_SHOT_DIR"))
        a.grab().save(qEnvironmentVariable("KALVOR_SHOT_DIR") + "/archive-manager-report.png");
}

QTEST_MAIN(ArchiveE2ETest)
#include "archive_e2e_test.moc"
