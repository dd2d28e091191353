// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/trends/current_graph.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <limits>

#include "archive/chart_format.h"
#include "ui/station/prompts.h"
#include "ui/station/station.h"
#include "ui/station/window_frame.h"

namespace kalvor::ui {

namespace {
QString q(const std::string& s) {
    return QString::fromStdString(s);
}
// Series i takes colour i for its line, markers and caption label. Entries 0–2 belong to the left
// value axis and 3–5 to the right one.
const QColor kColours[6] = {QColor(255, 0, 0), QColor(255, 255, 0), QColor(0, 255, 0),
                            QColor(0, 128, 0), QColor(0, 0, 255),   QColor(255, 0, 255)};
// Smallest selector width; refill_signal_choices widens the selectors up to 320 px for long names.
constexpr int kSelectorWidth = 200;
// Vertical distance between selector rows, and the unit of the chart's top margin in apply_layout.
constexpr int kSelectorStep = 24;
}  // namespace

// Only settings are read here; the chart and the panel are built by ensure_built on first show or
// open.
CurrentGraph::CurrentGraph(Station& st, GraphRecorder& recorder, QWidget* centre_on)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint),
      st_(st),
      rec_(recorder),
      centre_on_(centre_on),
      printer_(std::make_unique<DialogChartPrinter>()) {
    setObjectName(QStringLiteral("FormTGR"));
    setWindowTitle(QStringLiteral("Текущий график"));
    chosen_.fill(-1);
    // The choices of the settings file; a file that never held them (all zero) gives the
    // defaults.
    const ProgramSettings& s = st_.settings();
    // The stored graph count is used only when at least one sampling setting is non-zero. An index
    // of 4 or more falls back to 1, which is the "2" entry of ComboBox7.
    if (s.interval || s.records || s.autosave) graphs_index_ = s.graphs < 4 ? s.graphs : 1;
    start_selectors_ = s.selectors;
    date_ = s.flags & kFlagGraphDate;
    time_ = s.flags & kFlagGraphTime;
    seconds_ = s.flags & kFlagGraphSeconds;
    // The recorder's changes arrive before the window may be built; redraw returns early until
    // then.
    connect(&rec_, &GraphRecorder::changed, this, &CurrentGraph::redraw);
}

CurrentGraph::~CurrentGraph() = default;

int CurrentGraph::graph_count() const {
    return graph_count_of_index(graphs_index_);
}

void CurrentGraph::ensure_built() {
    if (built_) return;
    // The flag is set first, so any call made from inside the building returns at once.
    built_ = true;
    Chart1 = new QCustomPlot(this);
    Chart1->setObjectName(QStringLiteral("Chart1"));
    Chart1->legend->setVisible(false);
    // A row inserted above the axis rect holds the title. The two blank lines reserve its height
    // for the print title.
    Chart1->plotLayout()->insertRow(0);
    title =
        new QCPTextElement(Chart1, QStringLiteral("  \n  "), QFont(QStringLiteral("Arial"), 10));
    Chart1->plotLayout()->addElement(0, 0, title);
    time_ticker_ = QSharedPointer<FixedStepDateTimeTicker>::create();
    // A provisional one-minute step; apply_time_axis replaces it with one fitted to the axis
    // width.
    time_ticker_->setStep(60);
    Chart1->xAxis->setTicker(time_ticker_);
    const QFont arial(QStringLiteral("Arial"), 8);
    Chart1->yAxis->setTickLabelColor(Qt::red);
    Chart1->yAxis2->setTickLabelColor(QColor(0, 128, 0));
    for (QCPAxis* a : {Chart1->xAxis, Chart1->yAxis, Chart1->yAxis2}) a->setTickLabelFont(arial);
    for (int i = 0; i < 6; ++i) {
        QCPAxis* axis = i < 3 ? Chart1->yAxis : Chart1->yAxis2;
        QCPGraph* g = Chart1->addGraph(Chart1->xAxis, axis);
        g->setObjectName(QStringLiteral("Series%1").arg(i + 1));
        g->setPen(QPen(kColours[i]));
        g->setScatterStyle(QCPScatterStyle(
            i < 3 ? QCPScatterStyle::ssCircle : QCPScatterStyle::ssTriangle, kColours[i], 4));
        series[static_cast<std::size_t>(i)] = g;

        auto* box = new QComboBox(Chart1);
        box->setObjectName(QStringLiteral("ComboBox%1").arg(i + 1));
        box->setFixedWidth(kSelectorWidth);
        // `activated` comes only from the operator, not from setCurrentIndex in code. So only a
        // user choice is stored in chosen_, saved and redrawn.
        connect(box, &QComboBox::activated, this, [this, i] {
            chosen_[static_cast<std::size_t>(i)] =
                selectors[static_cast<std::size_t>(i)]->currentIndex();
            remember_choices();
            onSelector(i);
        });
        selectors[static_cast<std::size_t>(i)] = box;
        auto* label = new QLabel(QStringLiteral("____"), Chart1);
        label->setObjectName(QStringLiteral("Label%1").arg(i + 6));
        label->setStyleSheet(
            QStringLiteral("font-weight: bold; color: %1").arg(kColours[i].name()));
        labels[static_cast<std::size_t>(i)] = label;
    }

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    auto* row = new QHBoxLayout(panel);
    row->setSpacing(4);
    row->setContentsMargins(0, 0, 0, 0);
    auto spin = [&](const char* name, const QString& caption, int lo, int hi, int v) {
        auto* col = new QVBoxLayout;
        col->addWidget(new QLabel(caption, panel));
        auto* sb = new QSpinBox(panel);
        sb->setObjectName(QLatin1String(name));
        sb->setRange(lo, hi);
        sb->setValue(v);
        sb->setMaximumWidth(80);
        col->addWidget(sb);
        row->addLayout(col);
        return sb;
    };
    const GraphSettings& gs = rec_.settings();
    // Values are set before the connects further down, so building the panel does not write back
    // to the recorder or the settings.
    SpinEdit1 = spin("SpinEdit1", QStringLiteral("Интервал, с   "), 1, 120, gs.interval);
    SpinEdit2 =
        spin("SpinEdit2", QStringLiteral("К-во записей    "), 100, kGraphSamples, gs.records);
    SpinEdit3 = spin("SpinEdit3", QStringLiteral("Автосохр.,мин  "), 1, 120, gs.autosave);
    auto* col = new QVBoxLayout;
    col->addWidget(new QLabel(QStringLiteral("К-во графиков  "), panel));
    ComboBox7 = new QComboBox(panel);
    ComboBox7->setObjectName(QStringLiteral("ComboBox7"));
    ComboBox7->addItems(
        {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("6")});
    ComboBox7->setCurrentIndex(graphs_index_);
    ComboBox7->setMaximumWidth(80);
    col->addWidget(ComboBox7);
    row->addLayout(col);
    auto* box = new QGroupBox(QStringLiteral("Нормировка оси времени   "), panel);
    box->setFlat(true);
    box->setMinimumWidth(box->fontMetrics().horizontalAdvance(box->title()) + 12);
    auto* checks = new QVBoxLayout(box);
    checks->setSpacing(0);
    checks->setContentsMargins(6, 0, 6, 0);
    CheckBox1 = new QCheckBox(QStringLiteral("Дата"), box);
    CheckBox2 = new QCheckBox(QStringLiteral("Время"), box);
    CheckBox3 = new QCheckBox(QStringLiteral("Секунды"), box);
    int n = 1;
    for (QCheckBox* c : {CheckBox1, CheckBox2, CheckBox3}) {
        c->setObjectName(QStringLiteral("CheckBox%1").arg(n++));
        checks->addWidget(c);
    }
    CheckBox1->setChecked(date_);
    CheckBox2->setChecked(time_);
    CheckBox3->setChecked(seconds_);
    row->addWidget(box);
    auto* buttons = new QVBoxLayout;
    BitBtn1 = new QPushButton(QStringLiteral("Печать"), panel);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    ExportCsv = new QPushButton(QStringLiteral("Экспорт CSV…"), panel);
    ExportCsv->setObjectName(QStringLiteral("ExportCsv"));
    buttons->addWidget(BitBtn1);
    buttons->addWidget(ExportCsv);
    row->addLayout(buttons);

    // Each sampling change goes to the recorder first, then into the stored choices.
    connect(SpinEdit1, &QSpinBox::valueChanged, this, [this](int v) {
        rec_.set_interval(v);
        remember_choices();
    });
    connect(SpinEdit2, &QSpinBox::valueChanged, this, [this](int v) {
        rec_.set_records(v);
        remember_choices();
    });
    connect(SpinEdit3, &QSpinBox::valueChanged, this, [this](int v) {
        rec_.set_autosave(v);
        remember_choices();
    });
    // A new graph count goes through dform, which re-runs apply_layout and hides or shows
    // selectors, labels, series and the right axis.
    connect(ComboBox7, &QComboBox::currentIndexChanged, this, [this](int i) {
        graphs_index_ = i;
        dform();
    });
    for (QCheckBox* c : {CheckBox1, CheckBox2, CheckBox3})
        connect(c, &QCheckBox::toggled, this, &CurrentGraph::dform);
    connect(BitBtn1, &QPushButton::clicked, this, &CurrentGraph::onPrint);
    connect(ExportCsv, &QPushButton::clicked, this, &CurrentGraph::onExportCsv);

    refill_signal_choices();
    const ProgramSettings& s = st_.settings();
    create();
    // A stored size of 0 means none was kept, and the window opens at 715×481.
    set_outer_size(this, s.graph.width ? s.graph.width : 715,
                   s.graph.height ? s.graph.height : 481);
    // The smallest current graph the settings file keeps.
    setMinimumSize(640, 420);
}

// The slot is not used: the graph shows the six selector choices whatever instrument was asked
// for.
void CurrentGraph::openFor(int) {
    ensure_built();
    show();
    raise();
    activateWindow();
}

void CurrentGraph::refill_signal_choices() {
    // Before ensure_built there are no selectors; the constructor's stored choices stay in
    // chosen_.
    if (!built_) return;
    const auto items = selector_items(st_.model);
    for (int i = 0; i < 6; ++i) {
        QComboBox* b = selectors[static_cast<std::size_t>(i)];
        // Blocking keeps clear() and addItem() from emitting index changes while the list is
        // rebuilt.
        const QSignalBlocker block(b);
        b->clear();
        for (const std::string& t : items) b->addItem(q(t));
        // Every reload starts from the choices the settings file held at start; a selector
        // the file left without a signal (or with one the object no longer has) shows the
        // signal of its own place in the list, so six graphs chosen show six.
        int want = start_selectors_[static_cast<std::size_t>(i)];
        // With 5 items and a stored index of 7, selector 2 shows item 2 and selector 5 shows none
        // (-1).
        if (want < 0 || want >= b->count()) want = i < b->count() ? i : -1;
        b->setCurrentIndex(want);
        chosen_[static_cast<std::size_t>(i)] = b->currentIndex();
    }
    // Wide enough for the longest "instrument: signal", so no name is cut short.
    int widest = 0;
    for (const std::string& t : items)
        widest = std::max(widest, selectors[0]->fontMetrics().horizontalAdvance(q(t)));
    // 40 px is added beyond the text, then clamped to [200, 320]. For example, a 250 px name gives
    // 290 px.
    for (QComboBox* b : selectors) b->setFixedWidth(std::clamp(widest + 40, kSelectorWidth, 320));
    // Placement follows the resize, because the right column's x depends on the selector width.
    place_selectors();
    remember_choices();
    redraw();
    dform();
}

void CurrentGraph::place_selectors() {
    for (int i = 0; i < 6; ++i) {
        QComboBox* b = selectors[static_cast<std::size_t>(i)];
        // Selector 4 (i = 4) sits in row 1, at y = 28, and its label sits 40 px to its left.
        const int y = 4 + kSelectorStep * (i % 3);
        const int x = i < 3 ? 48 : Chart1->width() - b->width() - 8;
        b->move(x, y);
        labels[static_cast<std::size_t>(i)]->move(x - 40, y + 2);
    }
}

void CurrentGraph::reapply_axes() {
    if (!built_) return;
    const auto items = selector_items(st_.model);
    // Only selectors 0 and 3 set an axis scale. Their current entry gets the new name, and
    // onSelector reapplies the scale and data.
    for (int i : {0, 3}) {
        QComboBox* b = selectors[static_cast<std::size_t>(i)];
        const int at = b->currentIndex();
        if (at >= 0 && at < static_cast<int>(items.size()))
            b->setItemText(at, q(items[static_cast<std::size_t>(at)]));
        onSelector(i);
    }
}

void CurrentGraph::onSelector(int i) {
    if (!built_) return;
    QComboBox* b = selectors[static_cast<std::size_t>(i)];
    QCPGraph* g = series[static_cast<std::size_t>(i)];
    const int item = b->currentIndex();
    // The left axis follows selector 0 and the right axis selector 3. Each uses that slot's
    // gr_min, gr_max and gr_del for the chosen sensor.
    if (i == 0 || i == 3) {
        const auto cols = selector_columns(st_.model);
        if (item >= 0 && item < static_cast<int>(cols.size())) {
            const GraphColumn c = cols[static_cast<std::size_t>(item)];
            const Tslot& sl = st_.model.slots[c.slot];
            set_value_axis(i == 0 ? Chart1->yAxis : Chart1->yAxis2, sl.gr_min[c.sensor],
                           sl.gr_max[c.sensor], sl.gr_del[c.sensor]);
        }
    }
    // Table columns are numbered from 1, so entry 0 is column 1. No selection (-1) gives column 0,
    // and the series is emptied.
    const int col = item + 1;
    if (col < 1 || col > kGraphColumns) {
        g->data()->clear();
        Chart1->replot(QCustomPlot::rpQueuedReplot);
        return;
    }
    const GraphTable& t = rec_.table();
    const auto cols = selector_columns(st_.model);
    const int slot =
        item < static_cast<int>(cols.size()) ? cols[static_cast<std::size_t>(item)].slot : 0;
    QVector<QCPGraphData> pts(t.count);
    // A sample taken while the instrument gave no fresh reading breaks the line: its value is
    // the last one held, not a reading.
    for (int n = 1; n <= t.count; ++n)
        pts[n - 1] = QCPGraphData(
            chart_key(t.time(n)),
            t.is_fresh(n, slot) ? t.value(n, col) : std::numeric_limits<double>::quiet_NaN());
    // The points are passed as already sorted by key, so QCustomPlot does not sort them again.
    g->data()->set(pts, true);
    apply_time_axis();
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

void CurrentGraph::apply_time_axis() {
    const GraphTable& t = rec_.table();
    Chart1->xAxis->setRange(chart_key(t.axis_min), chart_key(t.axis_max));
    // Labels every minute run into each other once the axis spans more than a few minutes: the
    // step is the shortest at which the widest label of the format keeps apart from the next.
    const QString pattern = time_format();
    // The same default pattern as the ticker, so the width is measured on what is actually drawn.
    const QString shown = pattern.isEmpty() ? QStringLiteral("hh:mm:ss\ndd.MM.yy") : pattern;
    const QFontMetrics fm(Chart1->xAxis->tickLabelFont());
    int label = 0;
    const QString sample =
        QDateTime(QDate(2000, 12, 28), QTime(20, 58, 58), Qt::UTC).toString(shown);
    // Multi-line labels are measured line by line, and the widest line counts.
    for (const QString& line : sample.split(QLatin1Char('\n')))
        label = std::max(label, fm.horizontalAdvance(line));
    const int axis_px =
        Chart1->axisRect()->width() > 0 ? Chart1->axisRect()->width() : Chart1->width();
    // The default pattern shows seconds, so an empty pattern counts as seconds shown, as does the
    // "Секунды" box.
    const bool seconds = pattern.isEmpty() || seconds_;
    time_ticker_->setStep(
        time_tick_step(chart_key(t.axis_max) - chart_key(t.axis_min), axis_px, label, !seconds));
}

void CurrentGraph::redraw() {
    if (!built_) return;
    // Every series is rebuilt from the table; onSelector also refits the value axes for selectors
    // 0 and 3.
    for (int i = 0; i < 6; ++i) onSelector(i);
    apply_time_axis();
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

void CurrentGraph::dform() {
    // Unbuilt, the flags read in the constructor are only saved; built, the three boxes are read
    // and the pattern, tick step and layout follow them.
    if (built_) {
        date_ = CheckBox1->isChecked();
        time_ = CheckBox2->isChecked();
        seconds_ = CheckBox3->isChecked();
        time_ticker_->setFormat(q(kalvor::dform(date_, time_, seconds_)));
        apply_time_axis();
        apply_layout();
    }
    remember_choices();
}

QString CurrentGraph::time_format() const {
    return q(kalvor::dform(date_, time_, seconds_));
}

void CurrentGraph::apply_layout() {
    const GraphCountLayout l = graph_count_layout(graph_count());
    Chart1->yAxis2->setVisible(l.right_axis);
    for (int i = 0; i < 6; ++i) {
        const bool on = l.shown[i];
        selectors[static_cast<std::size_t>(i)]->setVisible(on);
        labels[static_cast<std::size_t>(i)]->setVisible(on);
        series[static_cast<std::size_t>(i)]->setVisible(on);
    }
    // The top margin leaves room for the visible selector rows: with 3 rows it is 4 + 72 − 20 = 56
    // px.
    Chart1->plotLayout()->setMargins(QMargins(0, 4 + kSelectorStep * l.selector_rows - 20, 0, 0));
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

void CurrentGraph::onPrint() {
    ensure_built();
    const GraphCountLayout l = graph_count_layout(graph_count());
    const QFontMetrics fm(title->font());
    auto measure = [&](const std::string& s) { return fm.horizontalAdvance(q(s)); };
    auto text = [this](int i) {
        return selectors[static_cast<std::size_t>(i)]->currentText().toStdString();
    };
    QStringList lines;
    // Each title line pairs a left selector with the right one of the same row, cut to fit 450 px.
    // A right name is printed only when that graph is shown.
    lines << q(print_title(text(0), l.shown[3] ? text(3) : std::string(), measure, 450));
    if (l.shown[1]) lines << q(print_title(text(1), text(4), measure, 450));
    if (l.shown[2]) lines << q(print_title(text(2), text(5), measure, 450));
    title->setText(lines.join(QLatin1Char('\n')));
    // The selectors are hidden for printing, so the chart needs only a thin top margin.
    Chart1->plotLayout()->setMargins(QMargins(0, 5, 0, 0));
    for (int i = 0; i < 6; ++i) {
        selectors[static_cast<std::size_t>(i)]->hide();
        labels[static_cast<std::size_t>(i)]->hide();
    }
    // An immediate replot makes the page carry the print title rather than a queued, stale frame.
    Chart1->replot();
    if (st_.prompts().confirm(QStringLiteral("Печатать?"))) {
        // DialogChartPrinter also returns false on cancel, so a cancelled dialog shows this
        // message too.
        if (!printer_->print(Chart1, PrintMargins{}))
            st_.prompts().message(QStringLiteral("График не напечатан."));
    }
    // The table stays as it is (every sample since the last autosave is kept); the selectors
    // come back.
    title->setText(QStringLiteral("  \n  "));
    apply_layout();
    redraw();
}

void CurrentGraph::onExportCsv() {
    const QString path =
        st_.prompts().save_file(QStringLiteral("Файлы CSV (*.csv)"), q(st_.start_dir),
                                QStringLiteral("Текущий график.csv"));
    // An empty path means the file dialog was cancelled.
    if (path.isEmpty()) return;
    Status r = export_graph_csv(path.toStdString(), rec_.table(), st_.model);
    if (!r) st_.prompts().message(q(r.error()));
}

void CurrentGraph::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (!built_) return;
    const int w = width(), h = height();
    // The chart takes everything but the bottom 110 px. The panel is centred in that strip, 96 px
    // high and at most the window width minus 16.
    Chart1->setGeometry(8, 8, w - 16, h - 110);
    place_selectors();
    if (QWidget* p = findChild<QWidget*>(QStringLiteral("Panel1"))) {
        const int pw = std::min(p->sizeHint().width(), w - 16);
        p->setGeometry((w - pw) / 2, h - 100, pw, 96);
    }
    // A new axis width changes how many labels fit, so the tick step is recomputed.
    apply_time_axis();
    remember_geometry();
}

void CurrentGraph::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    remember_geometry();
}

void CurrentGraph::showEvent(QShowEvent* e) {
    // The widgets must exist before the base class shows the window. Centring happens on the first
    // show only, so later shows keep where the operator put it.
    ensure_built();
    QWidget::showEvent(e);
    if (shown_once_) return;
    shown_once_ = true;
    if (centre_on_) {
        centre_on(this, outer_geometry(centre_on_));
    }
}

void CurrentGraph::remember_geometry() {
    // A hidden window's geometry is not stored, so events before the first show do not overwrite
    // the saved geometry.
    if (!isVisible()) return;
    st_.remember_geometry(StoredWindow::CurrentGraph, stored_geometry(this));
}

// All choices are written each time, taking the sampling values from the recorder and the rest
// from this window. Before building, the selector indexes are the ones chosen_ held from the
// settings file.
void CurrentGraph::remember_choices() {
    const GraphSettings& gs = rec_.settings();
    GraphChoices c;
    c.interval = gs.interval;
    c.records = gs.records;
    c.autosave = gs.autosave;
    c.graphs = graphs_index_;
    for (std::size_t i = 0; i < c.selectors.size(); ++i) c.selectors[i] = chosen_[i];
    c.date = date_;
    c.time = time_;
    c.seconds = seconds_;
    st_.remember_graph_choices(c);
}

}  // namespace kalvor::ui
