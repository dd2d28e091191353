// SPDX-License-Identifier: GPL-3.0-or-later
// The archive manager and the archive chart offscreen: the buttons' effects on the store, the
// lists and the files, the chart's series against the file, the label format, "С" after a zoom,
// printing into a PDF (read back with pdftotext) and the CSV export (read back with Python).
#include <QComboBox>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>
#include <cmath>

#include "archive/archive_store.h"
#include "model/file_io.h"
#include "ui/station/window_frame.h"
#include "ui/trends/archive_chart.h"
#include "ui/trends/archive_manager.h"
#include "ui_fixture.h"

using namespace uitest;

namespace {

// The demo object with every data folder in the start folder, and archive files of
// instrument 1 (PM-330: four shown sensors).
void write_archive_folder(const Folder& f) {
    write_ini(f);
    write_program_settings(f.file(kSettingsFileName), demo_settings());
    write_types(f.file(kDemoTypesFile));
    write_object(f.file(kDemoObjectFile), [](DeviceModel& m) {
        for (int s = 1; s <= 4; ++s) m.comp[s].cells[4] = "data/pH" + std::to_string(s) + "/";
    });
    QDir().mkpath(QString::fromStdString(f.file("data/pH1")));
    QDir().mkpath(QString::fromStdString(f.file("data/pH2")));
}

// `n` archive lines of instrument 1 made by the store's own line format, one every 10
// minutes from 05.03.24 00:00; value k of record i is i / 100 + k.
std::vector<std::string> demo_lines(const DeviceModel& m, int n) {
    ArchiveStore a;
    for (int i = 1; i <= n; ++i) {
        const float v[4] = {i / 100.0f + 1, i / 100.0f + 2, i / 100.0f + 3, i / 100.0f + 4};
        arline(a, m, 1, i, stamp_text({24, 64 * 1440 + static_cast<uint32_t>(10 * (i - 1))}), v, 4);
    }
    return a.lines;
}

void write_lines(const std::string& path, const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\r\n";
    QVERIFY(write_file_atomic(path, s).ok());
}

QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000)) return QStringLiteral("(did not finish)");
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

// Starts the station in service mode on the archive folder, with `count` demo lines written
// into instrument 1's file of today (the clock says 5 March).
bool start_on_today_archive(Folder& f, Running& r, int count, std::vector<std::string>& lines) {
    write_archive_folder(f);
    if (!r.start({kTestService})) return false;
    r.prompts.messages.clear();  // the port of the folder's kalvor.ini does not exist
    lines = demo_lines(r.st->model, count);
    write_lines(f.file("data/pH1/0503.txt"), lines);
    return true;
}

}  // namespace

class ArchiveTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void manager_lists_loads_saves_and_deletes();
    void chart_series_format_reset_and_print();
    void csv_export_reads_back_in_python();
    void wrong_files_are_refused_and_the_chart_keeps_its_archive();
    void geometry_and_flags_go_to_the_settings();
    void receive_all_asks_once_for_every_missing_folder();
};

void ArchiveTest::manager_lists_loads_saves_and_deletes() {
    Folder f;
    Running r;
    std::vector<std::string> lines;
    QVERIFY(start_on_today_archive(f, r, 25, lines));
    const DeviceModel& m = r.st->model;
    ArchiveManager& a = r.windows->archive_manager();
    QCOMPARE(a.windowTitle(), QStringLiteral("Работа с архивами"));
    QCOMPARE(a.ListBox2->toolTip(), QStringLiteral("График - двойное нажатие"));
    QVERIFY(a.BitBtn2->font().bold());
    ArchiveChart& g = r.windows->archive_chart();

    r.action("N10")->trigger();
    QVERIFY(a.isVisible());
    QVERIFY(r.prompts.messages.isEmpty());
    QCOMPARE(a.ComboBox1->count(), 4);
    QCOMPARE(a.ComboBox1->itemText(3), QStringLiteral("Сброс"));
    QCOMPARE(a.ListBox2->count(), 1);
    QCOMPARE(a.ListBox2->item(0)->text(), QStringLiteral("Ввод воды"));
    QVERIFY(!a.BitBtn5->isEnabled());

    // A click loads today's file of that instrument; a double click shows the chart.
    a.ListBox2->setCurrentRow(0);
    a.onTodayClicked();
    QCOMPARE(a.ListBox1->count(), 25);
    QCOMPARE(a.ListBox1->item(9)->text().toStdString(), lines[9]);
    QCOMPARE(a.Label5->text().toStdString(), arhead(m, 1));
    QCOMPARE(r.controller().archive().chart_rows, 25);
    QVERIFY(!g.isVisible());
    a.onTodayDoubleClicked();
    QVERIFY(g.isVisible());
    QCOMPARE(g.windowTitle(), QStringLiteral("График: Ввод воды"));
    // Another click closes the chart before loading.
    a.onTodayClicked();
    QVERIFY(!g.isVisible());

    // Popup "Удалить" takes the selected line out of the record list only.
    a.ListBox1->setCurrentRow(3);
    a.N1->trigger();
    QCOMPARE(r.controller().archive().line_count, 24);
    QCOMPARE(a.ListBox1->count(), 24);
    QCOMPARE(a.ListBox1->item(3)->text().toStdString(), lines[4]);
    QCOMPARE(r.controller().archive().chart_rows, 25);

    // "Сохранить": the dialog proposes the data folder and today's name; a name without an
    // extension gets ".txt".
    a.BitBtn5->setEnabled(true);
    r.prompts.files = {QString::fromStdString(f.file("data/pH1/kopia"))};
    a.BitBtn5->click();
    QCOMPARE(r.prompts.proposed, QStringLiteral("0503.txt"));
    QVERIFY(r.prompts.dir.endsWith(QStringLiteral("data/pH1/")));
    auto saved = read_file(f.file("data/pH1/kopia.txt"));
    QVERIFY(saved.ok());
    std::string want;
    for (int i = 0; i < 25; ++i)
        if (i != 3) want += lines[static_cast<std::size_t>(i)] + "\r\n";
    QCOMPARE(std::string(saved->begin(), saved->end()), want);

    // "Просмотр архива" of a file that is not there names it; of one that is, loads it.
    r.prompts.files = {QString::fromStdString(f.file("data/pH1/nope.txt"))};
    a.BitBtn1->click();
    QCOMPARE(r.prompts.messages.size(), 1);
    QVERIFY(r.prompts.messages[0].startsWith(QStringLiteral("Файла ")));
    r.prompts.files = {QString::fromStdString(f.file("data/pH1/kopia.txt"))};
    a.BitBtn1->click();
    QCOMPARE(a.ListBox1->count(), 24);
    QCOMPARE(r.controller().archive().chart_rows, 24);
    QVERIFY(g.isVisible());

    // "Сохранить" with an empty list only disables the button.
    a.ComboBox1->setCurrentIndex(1);  // the selector's change empties the list
    QCOMPARE(a.ListBox1->count(), 0);
    a.BitBtn5->setEnabled(true);
    r.prompts.files = {QString::fromStdString(f.file("data/pH2/empty.txt"))};
    a.BitBtn5->click();
    QVERIFY(!a.BitBtn5->isEnabled());
    QVERIFY(!QFile::exists(QString::fromStdString(f.file("data/pH2/empty.txt"))));

    // Closing stops the run flags.
    r.controller().receiveArchives({2});
    QVERIFY(r.controller().archive().receive_all);
    a.close();
    QVERIFY(!r.controller().archive().receive_all);
    QVERIFY(r.controller().archive().autosave_off);

    // Started again without the service code: "Удалить" is refused before anything is cleared
    // or posted.
    r.windows.reset();
    r.st.reset();
    QVERIFY(r.start());
    QVERIFY(!r.st->service_mode());
    r.action("N10")->trigger();
    ArchiveManager& plain = r.windows->archive_manager();
    plain.ListBox2->setCurrentRow(0);
    plain.onTodayClicked();
    QCOMPARE(plain.ListBox1->count(), 25);
    r.prompts.messages.clear();
    plain.BitBtn3->click();
    QCOMPARE(r.prompts.messages.size(), 1);
    QVERIFY(r.prompts.messages[0].contains(QStringLiteral("сервисном режиме")));
    QVERIFY(r.engine().idle());
    QCOMPARE(plain.ListBox1->count(), 25);
}

void ArchiveTest::chart_series_format_reset_and_print() {
    Folder f;
    Running r;
    std::vector<std::string> lines;
    QVERIFY(start_on_today_archive(f, r, 300, lines));
    const DeviceModel& m = r.st->model;
    ArchiveManager& a = r.windows->archive_manager();
    ArchiveChart& g = r.windows->archive_chart();
    r.action("N10")->trigger();
    a.ListBox2->setCurrentRow(0);
    a.onTodayClicked();
    a.onTodayDoubleClicked();
    QVERIFY(g.isVisible());

    // Both series hold exactly the file's values against their times.
    QCOMPARE(g.ComboBox1->count(), 4);
    QCOMPARE(g.ComboBox1->currentIndex(), 0);
    QCOMPARE(g.ComboBox2->currentIndex(), 1);
    for (auto [series, k] : {std::pair{g.Series1, 1}, std::pair{g.Series2, 2}}) {
        QCOMPARE(series->data()->size(), 300);
        for (int i = 1; i <= 300; ++i) {
            const auto it = series->data()->at(i - 1);
            // The value as the file's text reads, the time of the file's stamp.
            const std::string& line = lines[static_cast<std::size_t>(i - 1)];
            const auto fields = QString::fromStdString(line.substr(15)).simplified().split(' ');
            const double want = fields.value(k - 1).replace(',', '.').toDouble();
            QVERIFY2(it->value == want, qPrintable(QString::fromStdString(line)));
            double days;
            QVERIFY(parse_stamp(line, days));
            QCOMPARE(it->key, chart_key(days));
        }
    }
    // The value axes take the sensors' configured scales.
    QCOMPARE(g.Chart1->yAxis->range().lower, static_cast<double>(m.slots[1].gr_min[1]));
    QCOMPARE(g.Chart1->yAxis->range().upper, static_cast<double>(m.slots[1].gr_max[1]));
    QCOMPARE(g.Chart1->yAxis2->range().lower, static_cast<double>(m.slots[1].gr_min[2]));
    QCOMPARE(g.Chart1->yAxis->label(), QString::fromStdString(m.slots[1].signame[1].str()));
    // The same sensor on both sides draws the same values.
    g.ComboBox2->setCurrentIndex(0);
    g.onRightChanged();
    QCOMPARE(g.Series2->data()->at(42)->value, g.Series1->data()->at(42)->value);

    // "Дата" and "Время" switch the time labels (the settings had "Дата" on).
    QVERIFY(g.ViewDate->isChecked());
    QCOMPARE(g.time_ticker().dateTimeFormat(), QStringLiteral("dd.MM"));
    g.ViewTime->trigger();
    QCOMPARE(g.time_ticker().dateTimeFormat(), QStringLiteral("dd.MM hh:mm"));
    QCOMPARE(g.Chart1->xAxis->tickVectorLabels().value(0).size(), 11);
    g.ViewDate->trigger();
    QCOMPARE(g.time_ticker().dateTimeFormat(), QStringLiteral(" hh:mm"));

    if (qEnvironmentVariableIsSet("KALVOR_SHOT_DIR"))
        g.grab().save(qEnvironmentVariable("KALVOR_SHOT_DIR") + "/archive-chart.png");

    // "С" brings back the whole time range after a zoom and a drag.
    const QCPRange full = g.Chart1->xAxis->range();
    g.Chart1->xAxis->scaleRange(0.2, full.center());
    g.Chart1->xAxis->moveRange(3600);
    QVERIFY(g.Chart1->xAxis->range().size() < full.size() / 2);
    g.BitBtn1->click();
    QCOMPARE(g.Chart1->xAxis->range().lower, full.lower);
    QCOMPARE(g.Chart1->xAxis->range().upper, full.upper);

    // Printing into a PDF: the title holds both sensors' names, the axes their labels, and the
    // selectors come back.
    g.ViewDate->trigger();
    g.ComboBox2->setCurrentIndex(1);
    g.onRightChanged();
    const QString pdf = QString::fromStdString(f.file("chart.pdf"));
    g.set_printer(std::make_unique<PdfChartPrinter>(pdf));
    r.prompts.answer = false;
    g.PrintChart->trigger();
    QVERIFY(!QFile::exists(pdf));  // "Печатать?" answered No
    r.prompts.answer = true;
    g.PrintChart->trigger();
    QVERIFY(QFile::exists(pdf));
    QVERIFY(g.ComboBox1->isVisible() && g.ComboBox2->isVisible());
    QCOMPARE(g.title->text(), QStringLiteral("  "));
    const QString text =
        run(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), pdf, QStringLiteral("-")});
    const QString left = QString::fromStdString(m.slots[1].signame[1].str());
    const QString right = QString::fromStdString(m.slots[1].signame[2].str());
    QVERIFY2(text.contains(left) && text.contains(right), qPrintable(text));
    // The title: both names on one line.
    QVERIFY2(text.contains(QRegularExpression(QRegularExpression::escape(left) + "[ ]+" +
                                              QRegularExpression::escape(right))),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("05.03 12:00")), qPrintable(text));  // time labels
}

void ArchiveTest::csv_export_reads_back_in_python() {
    Folder f;
    Running r;
    std::vector<std::string> lines;
    QVERIFY(start_on_today_archive(f, r, 1000, lines));
    const DeviceModel& m = r.st->model;
    ArchiveManager& a = r.windows->archive_manager();
    r.action("N10")->trigger();
    a.ListBox2->setCurrentRow(0);
    a.onTodayClicked();
    QCOMPARE(a.ListBox1->count(), 1000);
    const QString csv = QString::fromStdString(f.file("out"));
    r.prompts.files = {csv};
    a.ExportCsv->click();
    QVERIFY(r.prompts.messages.isEmpty());
    QVERIFY(QFile::exists(csv + QStringLiteral(".csv")));

    // Python's csv module reads it; each row has the record's ISO time and its four values.
    // Python's csv module reads it; each row has the record's ISO time and its four values,
    // compared with the archive file's own texts.
    const QString script = QStringLiteral(
        "import csv, sys, datetime\n"
        "rows = list(csv.reader(open(sys.argv[1], encoding='utf-8', newline='')))\n"
        "arch = open(sys.argv[2], encoding='cp1251', newline='').read().split('\\r\\n')[:-1]\n"
        "head, rows = rows[0], rows[1:]\n"
        "assert len(rows) == len(arch) == 1000, (len(rows), len(arch))\n"
        "assert head[0] == 'Время' and len(head) == 5, head\n"
        "t0 = datetime.datetime(2024, 3, 5)\n"
        "for i, (r, a) in enumerate(zip(rows, arch), 1):\n"
        "    t = datetime.datetime.strptime(a[:15], '%d.%m.%y  %H:%M')\n"
        "    assert t == t0 + datetime.timedelta(minutes=10 * (i - 1))\n"
        "    assert datetime.datetime.fromisoformat(r[0]) == t, (r, a)\n"
        "    vals = a[15:].split()[:4]\n"
        "    assert [float(x) for x in r[1:]] == [float(v.replace(',', '.')) for v in vals], (r, "
        "a)\n"
        "print('ok', head[1])\n");
    const QString out =
        run(QStringLiteral("python3"), {QStringLiteral("-c"), script, csv + ".csv",
                                        QString::fromStdString(f.file("data/pH1/0503.txt"))});
    QVERIFY2(out.startsWith(QStringLiteral("ok ")), qPrintable(out));
    QVERIFY2(out.contains(QString::fromStdString(m.slots[1].signame[1].str())), qPrintable(out));
}

void ArchiveTest::wrong_files_are_refused_and_the_chart_keeps_its_archive() {
    Folder f;
    Running r;
    std::vector<std::string> lines;
    QVERIFY(start_on_today_archive(f, r, 20, lines));
    ArchiveManager& a = r.windows->archive_manager();
    ArchiveChart& g = r.windows->archive_chart();
    r.action("N10")->trigger();
    a.ListBox2->setCurrentRow(0);
    a.onTodayClicked();
    QCOMPARE(g.Series1->data()->size(), 20);

    struct Case {
        const char* file;
        std::string text;
        const char* line;
    } cases[] = {
        {"damaged.txt", lines[0] + "\r\n" + lines[1].substr(0, 10) + "x\r\n", "Строка 2"},
        {"other.txt", lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] + "    1,00\r\n",
         "Строка 3"},
        {"picture.txt", "\x89PNG\r\n\x1a\n", "Строка 1"},
    };
    for (const Case& c : cases) {
        QVERIFY(write_file_atomic(f.file(std::string("data/pH1/") + c.file), c.text).ok());
        r.prompts.messages.clear();
        r.prompts.files = {QString::fromStdString(f.file(std::string("data/pH1/") + c.file))};
        a.BitBtn1->click();
        QCOMPARE(r.prompts.messages.size(), 1);
        QVERIFY2(r.prompts.messages[0].contains(QString::fromUtf8(c.line)),
                 qPrintable(r.prompts.messages[0]));
        QCOMPARE(a.ListBox1->count(), 20);
        QCOMPARE(r.controller().archive().chart_rows, 20);
        QCOMPARE(g.Series1->data()->size(), 20);
    }
}

void ArchiveTest::geometry_and_flags_go_to_the_settings() {
    Folder f;
    write_archive_folder(f);
    {
        Running r;
        QVERIFY(r.start({kTestService}));
        r.prompts.messages.clear();  // the port of the folder's kalvor.ini does not exist
        ArchiveChart& g = r.windows->archive_chart();
        ArchiveManager& a = r.windows->archive_manager();
        // The chart and the manager open with the sizes the settings file holds.
        QCOMPARE(outer_geometry(&g).height(), 470);
        QCOMPARE(outer_geometry(&a).height(), 480);
        g.show();
        r.action("N10")->trigger();
        set_outer_size(&g, 700, 500);
        set_outer_size(&a, 640, 520);
        r.settle();
        g.ViewTime->trigger();
        g.ViewDate->trigger();
        r.main().close();
    }
    auto s = read_settings(f.file(kSettingsFileName));
    QCOMPARE(s.settings.chart.width, uint16_t(700));
    QCOMPARE(s.settings.chart.height, uint16_t(500));
    QCOMPARE(s.settings.archive.height, uint16_t(520));
    QCOMPARE(s.settings.flags & (kFlagChartDate | kFlagChartTime), int(kFlagChartTime));
    QCOMPARE(s.settings.flags & kFlagGraphTime, int(kFlagGraphTime));  // the graph's bits stay
}

void ArchiveTest::receive_all_asks_once_for_every_missing_folder() {
    Folder f;
    write_demo_folder(f);
    Running r;
    QVERIFY(r.start({kTestService}));
    ArchiveManager& a = r.windows->archive_manager();
    r.action("N10")->trigger();
    const DeviceModel& m = r.st->model;
    auto folder = [&](int s) {
        return QString::fromStdString(archive_path(r.controller().archive(), m.slots[s], ""));
    };
    // No: one question naming the four folders as paths here; nothing made, nothing received.
    r.prompts.answer = false;
    a.BitBtn2->click();
    QCOMPARE(r.prompts.confirmed.size(), 1);
    const QString q = r.prompts.confirmed[0];
    for (int s = 1; s <= 4; ++s) QVERIFY2(q.contains(folder(s)), qPrintable(q));
    QVERIFY2(!q.contains(QStringLiteral("c:")), qPrintable(q));
    QVERIFY(a.BitBtn2->isEnabled());
    QVERIFY(!r.controller().archive().receive_all);
    QCOMPARE(a.LabelState->text(), QStringLiteral("Архивы не приняты: нет каталогов для данных."));
    for (int s = 1; s <= 4; ++s) QVERIFY(!QDir(folder(s)).exists());
    // Yes: all of them made at once, without a further question.
    r.prompts.answer = true;
    a.BitBtn2->click();
    QCOMPARE(r.prompts.confirmed.size(), 2);
    for (int s = 1; s <= 4; ++s) QVERIFY2(QDir(folder(s)).exists(), qPrintable(folder(s)));
}

QTEST_MAIN(ArchiveTest)
#include "archive_test.moc"
