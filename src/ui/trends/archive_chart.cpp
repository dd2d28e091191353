// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/trends/archive_chart.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <cmath>

#include "archive/archive_csv.h"
#include "archive/chart_decimate.h"
#include "archive/chart_format.h"
#include "report/report_data.h"
#include "ui/station/prompts.h"
#include "ui/station/station.h"
#include "ui/station/window_frame.h"

namespace kalvor::ui {

namespace {
// Converts with QString::fromStdString, which reads the bytes as UTF-8.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}
// Chart keys of history minutes (minutes since 2000-01-01, which is day 36526 since 1899-12-30).
double minute_key(int64_t m) {
    // Minutes are turned into days since 1899-12-30 before chart_key. For example, minute 1440
    // becomes day 36527.
    return chart_key(static_cast<double>(m) / 1440.0 + 36526.0);
}
int64_t key_minute(double key) {
    // This is the inverse of minute_key, floored. The 1e-6 absorbs floating error so that a key
    // made from minute m maps back to m and not to m-1.
    return static_cast<int64_t>(std::floor((chart_days(key) - 36526.0) * 1440.0 + 1e-6));
}
// The left axis and Series1 are red; the right axis and Series2 are green.
const QColor kLeft = Qt::red;
const QColor kRight = QColor(0, 160, 0);
}  // namespace

ArchiveChart::ArchiveChart(Station& st, const ArchiveStore& store,
                           const station::HistoryQuery& history, QWidget* centre_on)
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      st_(st),
      store_(store),
      centre_on_(centre_on),
      printer_(std::make_unique<DialogChartPrinter>()),
      history_(history) {
    setObjectName(QStringLiteral("FormARHGR"));
    setWindowTitle(QStringLiteral("АРХИВ"));

    menu = new QMenuBar(this);
    QMenu* view = menu->addMenu(QStringLiteral("Вид"));
    ViewDate = view->addAction(QStringLiteral("Дата"));
    ViewDate->setObjectName(QStringLiteral("ViewDate"));
    ViewTime = view->addAction(QStringLiteral("Время"));
    ViewTime->setObjectName(QStringLiteral("ViewTime"));
    for (QAction* a : {ViewDate, ViewTime}) {
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, &ArchiveChart::dform);
    }
    QMenu* print = menu->addMenu(QStringLiteral("Печать"));
    PrintChart = print->addAction(QStringLiteral("Печать графика"));
    PrintChart->setObjectName(QStringLiteral("PrintChart"));
    connect(PrintChart, &QAction::triggered, this, &ArchiveChart::onPrint);
    QMenu* hist = menu->addMenu(QStringLiteral("История"));
    HistoryPeriod = hist->addAction(QStringLiteral("История…"));
    HistoryPeriod->setObjectName(QStringLiteral("HistoryPeriod"));
    connect(HistoryPeriod, &QAction::triggered, this, &ArchiveChart::onHistoryPeriod);
    ExportPeriod = hist->addAction(QStringLiteral("Экспорт CSV…"));
    ExportPeriod->setObjectName(QStringLiteral("ExportPeriod"));
    // Export stays disabled until showPeriod has put the chart into history mode, and setup
    // disables it again on leaving that mode.
    ExportPeriod->setEnabled(false);
    connect(ExportPeriod, &QAction::triggered, this, &ArchiveChart::onExportPeriod);

    Chart1 = new QCustomPlot(this);
    Chart1->setObjectName(QStringLiteral("Chart1"));
    Chart1->legend->setVisible(false);
    // A row is inserted above the plot for the title element, which holds only spaces except while
    // printing.
    Chart1->plotLayout()->insertRow(0);
    title = new QCPTextElement(Chart1, QStringLiteral("  "), QFont(QStringLiteral("Arial"), 10));
    Chart1->plotLayout()->addElement(0, 0, title);
    Chart1->plotLayout()->setMargins(QMargins(0, 8, 0, 0));
    // The ticker is kept in a member so that dform can change its label format later.
    time_ticker_ = QSharedPointer<FixedStepDateTimeTicker>::create();
    Chart1->xAxis->setTicker(time_ticker_);
    Chart1->yAxis2->setVisible(true);
    const QFont arial(QStringLiteral("Arial"), 8);
    for (auto [axis, colour] :
         {std::pair{Chart1->yAxis, kLeft}, std::pair{Chart1->yAxis2, kRight}}) {
        axis->setTickLabelColor(colour);
        axis->setLabelColor(colour);
        axis->setTickLabelFont(arial);
        axis->setLabelFont(arial);
    }
    Chart1->xAxis->setTickLabelFont(arial);
    Series1 = Chart1->addGraph(Chart1->xAxis, Chart1->yAxis);
    Series2 = Chart1->addGraph(Chart1->xAxis, Chart1->yAxis2);
    Series1->setObjectName(QStringLiteral("Series1"));
    Series2->setObjectName(QStringLiteral("Series2"));
    Series1->setPen(QPen(kLeft));
    Series2->setPen(QPen(kRight));
    Series1->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, kLeft, 4));
    Series2->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssTriangle, kRight, 4));
    // The mouse zooms and drags the time axis only; "С" brings the whole range back.
    Chart1->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    Chart1->axisRect()->setRangeDrag(Qt::Horizontal);
    Chart1->axisRect()->setRangeZoom(Qt::Horizontal);
    // A history period is read again for the range in view: full detail when zoomed in.
    connect(Chart1->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            [this](const QCPRange&) {
                // Reloads are queued so that they run after the range change has finished. Changes
                // the chart makes itself set reloading_ first, so they never queue a reload.
                if (history_mode_ && !reloading_)
                    QMetaObject::invokeMethod(this, &ArchiveChart::reload_visible,
                                              Qt::QueuedConnection);
            });

    // The combos and the "С" button are children of the plot and float over it: the left combo
    // sits at (8,4), while the right combo and the button are placed by resizeEvent.
    ComboBox1 = new QComboBox(Chart1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox2 = new QComboBox(Chart1);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    for (QComboBox* b : {ComboBox1, ComboBox2}) b->setGeometry(0, 4, 180, 22);
    ComboBox1->move(8, 4);
    connect(ComboBox1, &QComboBox::activated, this, &ArchiveChart::onLeftChanged);
    connect(ComboBox2, &QComboBox::activated, this, &ArchiveChart::onRightChanged);
    BitBtn1 = new QPushButton(QStringLiteral("С"), Chart1);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setStyleSheet(QStringLiteral("color: red; padding: 0px"));
    BitBtn1->setFixedSize(17, 17);
    connect(BitBtn1, &QPushButton::clicked, this, &ArchiveChart::onReset);
    // The hidden spin box holds the current slot (1..kSlots), which fill, reload_visible and
    // onExportPeriod read back.
    SpinEdit1 = new QSpinBox(this);
    SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
    SpinEdit1->setRange(1, kSlots);
    SpinEdit1->setValue(1);
    SpinEdit1->hide();

    // Size and label switches from the program settings file.
    const ProgramSettings& s = st_.settings();
    ViewDate->setChecked(s.flags & kFlagChartDate);
    ViewTime->setChecked(s.flags & kFlagChartTime);
    // create() gives the widget its native window before the outer size is set. A stored width or
    // height of 0 falls back to 638 or 462.
    create();
    set_outer_size(this, s.chart.width ? s.chart.width : 638,
                   s.chart.height ? s.chart.height : 462);
    // dform applies the label format and also writes the two flags back into the program settings.
    dform();
}

void ArchiveChart::setup(int slot) {
    if (slot < 1 || slot > kSlots) return;
    // Loading an archive while in history mode leaves that mode and drops the history records.
    // showPeriod reaches this line with history_mode_ already false, so its own call passes
    // through.
    if (history_mode_ && !reloading_) {
        // An archive file was loaded: the chart shows it instead of the history.
        history_mode_ = false;
        shown_.clear();
        ExportPeriod->setEnabled(false);
    }
    const Tslot& sl = st_.model.slots[slot];
    // The caption is cut to 22 characters, the prefix included.
    setWindowTitle((QStringLiteral("График: ") + q(sl.name.str())).left(22));
    SpinEdit1->setValue(slot);
    ComboBox1->clear();
    ComboBox2->clear();
    // Both combos list the same signal names in the same order, so combo index i stands for sensor
    // i+1.
    const int v = archive_nvis(st_.model, slot);
    for (int k = 1; k <= v; ++k) {
        ComboBox1->addItem(q(sl.signame[k].str()));
        ComboBox2->addItem(q(sl.signame[k].str()));
    }
    ComboBox1->setCurrentIndex(0);
    // With a single signal, the right combo gets no selection (-1). fill then sees k=0 and clears
    // Series2.
    ComboBox2->setCurrentIndex(v >= 2 ? 1 : -1);
    // onReset rescales the time axis and refills both series for the new instrument.
    onReset();
}

// The slot argument is ignored: setup or showPeriod has already chosen the instrument, and this
// only brings the window forward.
void ArchiveChart::openFor(int) {
    show();
    raise();
    activateWindow();
}

void ArchiveChart::fill(QCPGraph* g, QCPAxis* axis, QComboBox* box) {
    // The sensor number is the combo index plus one, so no selection (-1) gives 0, which the check
    // below rejects.
    const int k = box->currentIndex() + 1;
    const ArchiveStore& a = store_;
    const int slot = SpinEdit1->value();
    if (k < 1 || k > kSensors) {
        // No sensor for this side (an instrument with one shown sensor): nothing drawn.
        g->data()->clear();
        axis->setLabel(QString());
        Chart1->replot();
        return;
    }
    const Tslot& sl = st_.model.slots[slot];
    // The value axis takes this sensor's graph minimum, maximum and step from the instrument's
    // slot.
    set_value_axis(axis, sl.gr_min[k], sl.gr_max[k], sl.gr_del[k]);
    axis->setLabel(q(sl.signame[k].str()));
    if (history_mode_) {
        std::vector<ChartPoint> pts;
        pts.reserve(shown_.size());
        // A record with fewer than k values is skipped. Its values are indexed from 0 (k-1),
        // whereas archive rows below use v[k].
        for (const HistoryRecord& r : shown_)
            if (static_cast<std::size_t>(k) <= r.values.size())
                pts.push_back({minute_key(r.minute), r.values[static_cast<std::size_t>(k - 1)]});
        const QCPRange range = Chart1->xAxis->range();
        // Points are thinned by min/max over the visible key range, using at least 100 buckets or
        // one per pixel of plot width, whichever is more.
        const auto thin = decimate_min_max(pts, range.lower, range.upper,
                                           std::max(100, Chart1->axisRect()->width()));
        QVector<double> keys(static_cast<qsizetype>(thin.size())),
            values(static_cast<qsizetype>(thin.size()));
        for (std::size_t i = 0; i < thin.size(); ++i) {
            keys[static_cast<qsizetype>(i)] = thin[i].key;
            values[static_cast<qsizetype>(i)] = thin[i].value;
        }
        // true tells QCustomPlot the keys are already sorted, so it skips sorting.
        g->setData(keys, values, true);
        Chart1->replot();
        return;
    }
    // The row count is bounded by both chart_rows and the vector's real size, so a larger
    // chart_rows never reads past the end.
    const int rows = std::min<int>(a.chart_rows, static_cast<int>(a.chart.size()));
    QVector<double> keys(rows), values(rows);
    for (int r = 0; r < rows; ++r) {
        keys[r] = chart_key(a.chart[static_cast<std::size_t>(r)].t);
        values[r] = a.chart[static_cast<std::size_t>(r)].v[k];
    }
    g->setData(keys, values, true);
    Chart1->replot();
}

void ArchiveChart::onLeftChanged() {
    fill(Series1, Chart1->yAxis, ComboBox1);
}

void ArchiveChart::onRightChanged() {
    fill(Series2, Chart1->yAxis2, ComboBox2);
}

void ArchiveChart::dform() {
    time_ticker_->setFormat(q(kalvor::dform(ViewDate->isChecked(), ViewTime->isChecked())));
    st_.remember_chart_labels(ViewDate->isChecked(), ViewTime->isChecked());
    Chart1->replot();
}

void ArchiveChart::onReset() {
    if (history_mode_) {
        // reloading_ guards the setRange so the rangeChanged handler does not queue a reload;
        // reload_visible then runs once, directly.
        reloading_ = true;
        Chart1->xAxis->setRange(minute_key(period_from_), minute_key(period_to_));
        reloading_ = false;
        reload_visible();
        return;
    }
    // The time axis spans the whole archive again (automatic scaling).
    const ArchiveStore& a = store_;
    const int rows = std::min<int>(a.chart_rows, static_cast<int>(a.chart.size()));
    // With no archive rows, the time axis keeps its current range, yet both series are still
    // refilled below.
    if (rows > 0) {
        // The span is built from the smallest and largest keys without assuming the rows are in
        // time order.
        double lo = chart_key(a.chart[0].t), hi = lo;
        for (int r = 1; r < rows; ++r) {
            const double k = chart_key(a.chart[static_cast<std::size_t>(r)].t);
            lo = std::min(lo, k);
            hi = std::max(hi, k);
        }
        // A single row still gets a visible span around its point.
        if (hi - lo < 60) {
            lo -= 1800;
            hi += 1800;
        }
        Chart1->xAxis->setRange(lo, hi);
    }
    onLeftChanged();
    onRightChanged();
}

void ArchiveChart::onPrint() {
    // The combos are hidden and the title is filled only for the printout; everything is restored
    // afterwards, whether printing was confirmed, failed or declined.
    ComboBox1->hide();
    ComboBox2->hide();
    title->setText(QString());
    const QFontMetrics fm(title->font());
    // print_title gets a width measure in the title's own font so it can fit the two signal names.
    const std::string t =
        print_title(ComboBox1->currentText().toStdString(), ComboBox2->currentText().toStdString(),
                    [&](const std::string& s) { return fm.horizontalAdvance(q(s)); });
    title->setText(q(t));
    Chart1->replot();
    if (st_.prompts().confirm(QStringLiteral("Печатать?"))) {
        if (!printer_->print(Chart1, PrintMargins{}))
            st_.prompts().message(QStringLiteral("График не напечатан."));
    }
    title->setText(QStringLiteral("  "));
    ComboBox1->show();
    ComboBox2->show();
    Chart1->replot();
}

bool ArchiveChart::showPeriod(int slot, int64_t from, int64_t to) {
    // A reversed period or an out-of-range slot is refused; from equal to to is allowed.
    if (slot < 1 || slot > kSlots || to < from) return false;
    // The time axis spans the records the period holds (the whole period when it holds none).
    auto recs = history_.records(slot, from, to);
    // A read error is shown, and the chart and its mode stay as they were.
    if (!recs) {
        st_.prompts().message(q(recs.error()));
        return false;
    }
    if (!recs->empty()) {
        from = recs->front().minute;
        // The period narrows to the first and last records' minutes, kept at least one minute
        // wide. For example, a single record at minute 500 gives 500..501.
        to = std::max(recs->back().minute, from + 1);
    }
    // setup runs with history mode off, so it keeps its state and its onReset fills from the
    // archive store. History mode and the records are set afterwards, and reloading_ keeps every
    // range change in this sequence from queuing a reload.
    reloading_ = true;
    history_mode_ = false;
    setup(slot);
    history_mode_ = true;
    period_from_ = from;
    period_to_ = to;
    ExportPeriod->setEnabled(true);
    // The whole period is in view: the records just read are what it shows.
    Chart1->xAxis->setRange(minute_key(from), minute_key(to));
    shown_ = std::move(*recs);
    onLeftChanged();
    onRightChanged();
    reloading_ = false;
    return true;
}

void ArchiveChart::reload_visible() {
    if (!history_mode_) return;
    const int slot = SpinEdit1->value();
    const QCPRange range = Chart1->xAxis->range();
    // The visible key range is turned back into minutes, and that span is read again, replacing
    // shown_.
    auto recs = history_.records(slot, key_minute(range.lower), key_minute(range.upper));
    if (!recs) {
        st_.prompts().message(q(recs.error()));
        return;
    }
    shown_ = std::move(*recs);
    // reloading_ is set around the refill so that redrawing does not trigger a further reload.
    reloading_ = true;
    onLeftChanged();
    onRightChanged();
    reloading_ = false;
}

void ArchiveChart::onHistoryPeriod() {
    QDialog d(this);
    d.setObjectName(QStringLiteral("HistoryDialog"));
    d.setWindowTitle(QStringLiteral("История"));
    auto* form = new QFormLayout(&d);
    auto* inst = new QComboBox(&d);
    // The list stops at both the object's instrument count and kSlots, and each item carries its
    // slot number as data.
    for (int s = 1; s <= st_.model.obj.kvo && s <= kSlots; ++s)
        inst->addItem(q(st_.model.slots[s].name.str()), s);
    // The current slot is preselected on the assumption that list index equals slot minus one;
    // slot 1 selects index 0.
    inst->setCurrentIndex(std::max(0, SpinEdit1->value() - 1));
    // The station's clock says what "now" is, as everywhere else in the station.
    const CivilTime t = history_.now();
    const QDateTime now(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute));
    auto* from = new QDateTimeEdit(now.addDays(-30), &d);
    auto* to = new QDateTimeEdit(now, &d);
    for (QDateTimeEdit* e : {from, to}) {
        e->setDisplayFormat(QStringLiteral("dd.MM.yyyy hh:mm"));
        e->setCalendarPopup(true);
    }
    form->addRow(QStringLiteral("Прибор"), inst);
    form->addRow(QStringLiteral("С"), from);
    form->addRow(QStringLiteral("По"), to);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    // Cancelling, or an empty instrument list, leaves the chart as it is.
    if (d.exec() != QDialog::Accepted || inst->currentIndex() < 0) return;
    auto minute = [](const QDateTime& t) {
        const QDate day = t.date();
        const QTime tm = t.time();
        return civil_minute(
            CivilTime{day.year(), day.month(), day.day(), tm.hour(), tm.minute(), 0});
    };
    // showPeriod reports its own failures, and the window is shown in either case.
    showPeriod(inst->currentData().toInt(), minute(from->dateTime()), minute(to->dateTime()));
    show();
    raise();
}

// "Экспорт CSV…": the whole period asked for, or only the part in view (zoomed in); the
// operator chooses when they differ, and is told how many rows went into which file.
void ArchiveChart::onExportPeriod() {
    if (!history_mode_) return;
    const int slot = SpinEdit1->value();
    // The whole period is read again, because shown_ holds only the range last in view.
    auto whole = history_.records(slot, period_from_, period_to_);
    if (!whole) {
        st_.prompts().message(q(whole.error()));
        return;
    }
    const QCPRange range = Chart1->xAxis->range();
    const int64_t view_from = key_minute(range.lower), view_to = key_minute(range.upper);
    // The view counts as zoomed when either visible end lies inside the period.
    const bool zoomed = view_from > period_from_ || view_to < period_to_;
    std::vector<HistoryRecord> recs = std::move(*whole);
    // The operator is asked only when zoomed and the counts differ: choice 0 exports the whole
    // period, 1 exports the visible part, and a negative result cancels.
    if (zoomed && shown_.size() != recs.size()) {
        const QString view = QStringLiteral("Видимую часть (%1 – %2, записей: %3)")
                                 .arg(q(minute_text(view_from)), q(minute_text(view_to)))
                                 .arg(shown_.size());
        const QString all = QStringLiteral("Весь период (записей: %1)").arg(recs.size());
        const int c = st_.prompts().choose(QStringLiteral("Что выгрузить в CSV?"), {all, view});
        if (c < 0) return;
        if (c == 1) recs = shown_;
    }
    QString path = st_.prompts().save_file(QStringLiteral("Файлы CSV (*.csv)"),
                                           QString::fromStdString(st_.start_dir),
                                           QStringLiteral("история.csv"));
    if (path.isEmpty()) return;
    // ".csv" is appended unless the name already ends with it, in any letter case.
    if (!path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)) path += QStringLiteral(".csv");
    const Status s = export_csv(history_.lines(slot, recs), st_.model, slot, path.toStdString());
    if (!s) {
        st_.prompts().message(QStringLiteral("CSV не записан: %1").arg(q(s.error())));
        return;
    }
    st_.prompts().inform(
        QStringLiteral("CSV записан: строк %1, файл %2").arg(recs.size()).arg(path));
}

void ArchiveChart::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The menu bar takes its natural height at the top and the chart fills the rest. The right
    // combo sits 195 px from the chart's right edge, and "С" goes to the bottom-right corner.
    const int top = menu->sizeHint().height();
    menu->setGeometry(0, 0, width(), top);
    Chart1->setGeometry(0, top, width(), height() - top);
    ComboBox2->move(Chart1->width() - 195, 4);
    BitBtn1->move(Chart1->width() - 19, Chart1->height() - 21);
    // The geometry is stored on every resize and move, but only while the window is visible.
    remember_geometry();
}

void ArchiveChart::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    remember_geometry();
}

void ArchiveChart::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Centring happens only on the first show; later shows keep wherever the operator left the
    // window.
    if (shown_once_) return;
    shown_once_ = true;
    // Centred on the main window the first time, keeping its size.
    if (centre_on_) {
        centre_on(this, outer_geometry(centre_on_));
    }
}

void ArchiveChart::remember_geometry() {
    if (!isVisible()) return;
    st_.remember_geometry(StoredWindow::ArchiveChart, stored_geometry(this));
}

}  // namespace kalvor::ui
