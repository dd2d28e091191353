// SPDX-License-Identifier: GPL-3.0-or-later
// The current graph window: selectors and series after an object load, the graph count and
// label format, printing, the main menu items and the settings it keeps.
#include "ui/trends/current_graph.h"

#include <QFile>
#include <cmath>

#include "archive/archive_store.h"
#include "archive/chart_format.h"
#include "archive/graph_table.h"
#include "comm/engine_events.h"
#include "ui/station/graph_recorder.h"
#include "ui/station/window_frame.h"
#include "ui_fixture.h"

using namespace uitest;

namespace {
// Three samples of the demo object's 8 columns.
const char* kFile =
    "05.03.24 10:00:00   7,01  20,1   6,50  21,0   8,00  22,0   5,00  23,0\r\n"
    "05.03.24 10:00:01   7,02  20,2   6,51  21,1   8,01  22,1   5,01  23,1\r\n"
    "05.03.24 10:00:02   7,03  20,3   6,52  21,2   8,02  22,2   5,02  23,2\r\n";

// Records the title the chart has when it is printed.
class TitlePrinter : public ChartPrinter {
  public:
    QString title;
    int prints = 0;
    bool print(QCustomPlot* plot, const PrintMargins&) override {
        ++prints;
        if (auto* t = qobject_cast<QCPTextElement*>(plot->plotLayout()->element(0, 0)))
            title = t->text();
        return true;
    }
};
}  // namespace

class CurrentGraphTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void selectors_and_series_after_object_load();
    void graph_count_and_label_format();
    void print_title_keeps_the_table();
    void menu_items_and_settings_at_closing();
    void silent_instruments_are_gaps_and_time_labels_keep_apart();
};

void CurrentGraphTest::selectors_and_series_after_object_load() {
    Folder f;
    write_demo_folder(f);
    write_text(f.file(kGraphFileName), kFile);
    Running r;
    QVERIFY(r.start({kTestService}));
    CurrentGraph& g = r.windows->current_graph();
    // The file is read at start-up; the chart is built only when the window is first shown.
    QCOMPARE(g.table().count, 3);
    QVERIFY(g.Chart1 == nullptr);
    r.action("N11")->trigger();  // "Тек. график"
    QVERIFY(g.isVisible());
    QVERIFY(g.Chart1 != nullptr);
    const DeviceModel& m = r.st->model;
    const int items = static_cast<int>(selector_items(m).size());
    QVERIFY(items >= 8);
    for (int i = 0; i < 6; ++i) QCOMPARE(g.selectors[i]->count(), items);
    // Each item names its instrument before the signal.
    QCOMPARE(g.selectors[1]->itemText(1), QString::fromStdString(m.slots[1].name.str()).trimmed() +
                                              QStringLiteral(": ") +
                                              QString::fromStdString(m.slots[1].signame[2].str()));
    // The settings file's choices: 0, 1, 2, 3 and none; six graphs; interval 1 s. The two
    // left without a signal show the signals of their places, so six graphs show six.
    const int want[6] = {0, 1, 2, 3, 4, 5};
    for (int i = 0; i < 6; ++i) QCOMPARE(g.selectors[i]->currentIndex(), want[i]);
    QCOMPARE(g.SpinEdit1->value(), 1);
    QCOMPARE(g.SpinEdit3->value(), 5);
    QCOMPARE(g.ComboBox7->currentText(), QStringLiteral("6"));
    // Series i draws column (selector index + 1) against the sample times.
    const double col3[] = {6.50, 6.51, 6.52};
    QCOMPARE(g.series[2]->data()->size(), 3);
    for (int n = 0; n < 3; ++n) {
        QCOMPARE(g.series[2]->data()->at(n)->value, col3[n]);
        QCOMPARE(g.series[2]->data()->at(n)->key, chart_key(g.table().time(n + 1)));
    }
    QCOMPARE(g.series[4]->data()->size(), 3);  // filled from its place: drawn too
    // Selectors 1 and 4 set the axes to their sensors' scales.
    QCOMPARE(g.Chart1->yAxis->range().lower, double(m.slots[1].gr_min[1]));
    QCOMPARE(g.Chart1->yAxis2->range().upper, double(m.slots[2].gr_max[2]));
    QCOMPARE(g.series[0]->pen().color(), QColor(255, 0, 0));
    QCOMPARE(g.series[5]->pen().color(), QColor(255, 0, 255));
    QCOMPARE(g.series[3]->scatterStyle().shape(), QCPScatterStyle::ssTriangle);
    // Choosing another signal redraws that series.
    g.selectors[4]->setCurrentIndex(7);
    Q_EMIT g.selectors[4]->activated(7);
    QCOMPARE(g.series[4]->data()->size(), 3);
    QCOMPARE(g.series[4]->data()->at(2)->value, 23.2);
    QVERIFY(r.prompts.messages.filter(QStringLiteral("график")).isEmpty());
}

void CurrentGraphTest::graph_count_and_label_format() {
    Folder f;
    write_demo_folder(f);
    Running r;
    QVERIFY(r.start({kTestService}));
    CurrentGraph& g = r.windows->current_graph();
    g.openFor(0);
    struct Case {
        int index;
        const char* shown;  // selectors shown, 1-based digits
        bool right_axis;
    } cases[] = {{0, "1", false}, {1, "14", true}, {2, "1245", true}, {3, "123456", true}};
    for (const Case& c : cases) {
        g.ComboBox7->setCurrentIndex(c.index);
        QString shown;
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(g.labels[i]->isVisible(), g.selectors[i]->isVisible());
            QCOMPARE(g.series[i]->visible(), g.selectors[i]->isVisible());
            if (g.selectors[i]->isVisible()) shown += QString::number(i + 1);
        }
        QCOMPARE(shown, QLatin1String(c.shown));
        QCOMPARE(g.Chart1->yAxis2->visible(), c.right_axis);
    }
    // The time labels: "Время" from the settings file, then each box in turn.
    QCOMPARE(g.time_format(), QStringLiteral(" hh:mm"));
    g.CheckBox3->setChecked(true);
    QCOMPARE(g.time_format(), QStringLiteral(" hh:mm:ss"));
    g.CheckBox1->setChecked(true);
    g.CheckBox2->setChecked(false);
    QCOMPARE(g.time_format(), QStringLiteral("dd.MM:ss"));
}

void CurrentGraphTest::print_title_keeps_the_table() {
    Folder f;
    write_demo_folder(f);
    Running r;
    QVERIFY(r.start({kTestService}));
    CurrentGraph& g = r.windows->current_graph();
    g.openFor(0);
    // Samples that no file holds yet.
    write_text(f.file(kGraphFileName), kFile);
    g.recorder().startup();
    QFile::remove(QString::fromStdString(f.file(kGraphFileName)));
    auto* tp = new TitlePrinter;
    g.set_printer(std::unique_ptr<ChartPrinter>(tp));
    r.prompts.answer = true;
    g.ComboBox7->setCurrentIndex(2);  // four graphs: two title lines
    g.onPrint();
    QCOMPARE(tp->prints, 1);
    const QStringList lines = tp->title.split('\n');
    QCOMPARE(lines.size(), 2);
    const QFontMetrics fm(g.title->font());
    for (int i = 0; i < 2; ++i) {
        QVERIFY(lines[i].startsWith(g.selectors[i]->currentText() + "    "));
        QVERIFY(lines[i].endsWith("   " + g.selectors[i + 3]->currentText()));
        QVERIFY(fm.horizontalAdvance(lines[i]) > 450);
    }
    // Afterwards: the selectors are back and every sample is still there.
    QCOMPARE(g.title->text(), QStringLiteral("  \n  "));
    QVERIFY(g.selectors[0]->isVisible());
    QVERIFY(g.selectors[4]->isVisible());
    QCOMPARE(g.table().count, 3);
    QCOMPARE(g.series[0]->data()->size(), 3);
    // Printing into a PDF file works with no printer.
    const QString pdf = QString::fromStdString(f.file("graph.pdf"));
    g.set_printer(std::make_unique<PdfChartPrinter>(pdf));
    g.onPrint();
    QVERIFY(QFile(pdf).size() > 1000);
    // No: nothing printed.
    r.prompts.answer = false;
    g.set_printer(std::unique_ptr<ChartPrinter>(tp = new TitlePrinter));
    g.onPrint();
    QCOMPARE(tp->prints, 0);
}

void CurrentGraphTest::menu_items_and_settings_at_closing() {
    Folder f;
    write_demo_folder(f);
    write_text(f.file(kGraphFileName), kFile);
    {
        Running r;
        QVERIFY(r.start({kTestService}));
        CurrentGraph& g = r.windows->current_graph();
        r.action("N11")->trigger();
        QCOMPARE(outer_geometry(&g).width(), 700);
        QCOMPARE(outer_geometry(&g).height(), 500);
        g.SpinEdit1->setValue(7);
        g.SpinEdit2->setValue(500);
        g.SpinEdit3->setValue(3);
        g.ComboBox7->setCurrentIndex(1);
        g.CheckBox2->setChecked(false);
        g.CheckBox3->setChecked(true);
        g.selectors[5]->setCurrentIndex(6);
        Q_EMIT g.selectors[5]->activated(6);
        set_outer_size(&g, 760, 520);
        r.settle();
        // "Очистить тек.график": the table is empty; the file is written at closing.
        r.action("N13")->trigger();
        QCOMPARE(g.table().count, 0);
        QCOMPARE(g.series[0]->data()->size(), 0);
        r.main().close();
    }
    auto s = read_settings(f.file(kSettingsFileName)).settings;
    QCOMPARE(s.interval, uint16_t(7));
    QCOMPARE(s.records, uint16_t(500));
    QCOMPARE(s.autosave, uint16_t(3));
    QCOMPARE(s.graphs, uint16_t(1));
    QCOMPARE(s.selectors[5], uint16_t(6));
    QCOMPARE(s.selectors[4], uint16_t(4));  // filled at start, kept as shown
    QCOMPARE(s.flags & (kFlagGraphDate | kFlagGraphTime | kFlagGraphSeconds),
             int(kFlagGraphSeconds));
    QCOMPARE(s.graph.width, uint16_t(760));
    QCOMPARE(s.graph.height, uint16_t(520));
    QCOMPARE(QFile(QString::fromStdString(f.file(kGraphFileName))).size(), qint64(0));
    // The next start restores them.
    Running r;
    QVERIFY(r.start({kTestService}));
    CurrentGraph& g = r.windows->current_graph();
    g.openFor(0);
    QCOMPARE(g.SpinEdit1->value(), 7);
    QCOMPARE(g.ComboBox7->currentIndex(), 1);
    QVERIFY(g.CheckBox3->isChecked());
    QCOMPARE(g.selectors[5]->currentIndex(), 6);
}

void CurrentGraphTest::silent_instruments_are_gaps_and_time_labels_keep_apart() {
    Folder f;
    write_demo_folder(f);
    Running r;
    QVERIFY(r.start({kTestService}));
    CurrentGraph& g = r.windows->current_graph();
    r.action("N11")->trigger();
    GraphRecorder& rec = g.recorder();
    rec.onConnectionChanged(true);
    rec.onEngineEvent(ev::PollCycle{});
    // A sample a minute for a quarter of an hour. Instrument 1 answers except at samples 4..7
    // (its panel hidden, an archive received, or silent); instrument 2 answers only at first.
    const double t0 = stim_days(r.clock.t);
    auto answers = [](int slot, int n) { return slot == 1 ? (n < 4 || n > 7) : n == 0; };
    const int samples = 16;
    for (int n = 0; n < samples; ++n) {
        r.clock.t = civil_of_days(t0 + n * 60.0 / 86400);
        for (int slot : {1, 2})
            if (answers(slot, n)) rec.onEngineEvent(ev::PollDecoded{slot, 0});
        rec.tick();
    }
    QCOMPARE(g.table().count, samples);
    const auto cols = selector_columns(r.st->model);
    int gaps = 0;
    for (int i = 0; i < 4; ++i) {
        const int item = g.selectors[i]->currentIndex();
        QVERIFY(item >= 0);
        const int slot = cols[static_cast<std::size_t>(item)].slot;
        QCOMPARE(g.series[i]->data()->size(), samples);
        for (int n = 0; n < samples; ++n) {
            const double v = g.series[i]->data()->at(n)->value;
            const bool fresh = (slot == 1 || slot == 2) && answers(slot, n);
            QVERIFY2(std::isnan(v) != fresh,
                     qPrintable(QStringLiteral("series %1 sample %2").arg(i + 1).arg(n)));
            gaps += std::isnan(v);
        }
    }
    QVERIFY(gaps > 0);
    // Over twenty minutes of axis the labels of every minute would run into each other: the
    // drawn labels keep at least their own width apart.
    g.Chart1->replot();
    g.Chart1->replot();
    QCPAxis* x = g.Chart1->xAxis;
    const QVector<double> ticks = x->tickVector();
    const QVector<QString> texts = x->tickVectorLabels();
    QVERIFY(ticks.size() >= 3);
    const QFontMetrics fm(x->tickLabelFont());
    int widest = 0;
    for (const QString& t : texts)
        for (const QString& line : t.split(QLatin1Char('\n')))
            widest = std::max(widest, fm.horizontalAdvance(line));
    QVERIFY(widest > 0);
    const double apart = x->coordToPixel(ticks[1]) - x->coordToPixel(ticks[0]);
    QVERIFY2(apart >= widest,
             qPrintable(QStringLiteral("%1 px apart, labels %2 px wide").arg(apart).arg(widest)));
    QVERIFY(ticks[1] - ticks[0] > 60);
}

QTEST_MAIN(CurrentGraphTest)
#include "current_graph_test.moc"
