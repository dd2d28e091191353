// SPDX-License-Identifier: GPL-3.0-or-later
#include "printout/report_pdf.h"

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <cmath>
#include <cstdio>
#include <memory>

#include "model/file_io.h"
#include "model/file_kind.h"

// QCustomPlot's header uses Qt's lower-case keywords, which are switched off here (the device
// model has a member named `slots`); they are defined for that header alone.
#define signals Q_SIGNALS
#define slots Q_SLOTS
#define emit Q_EMIT
#define foreach Q_FOREACH
#include <qcustomplot.h>
#undef signals
#undef slots
#undef emit
#undef foreach

namespace kalvor::printout {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Pages are laid out at the charts' own resolution, so point-sized fonts measure the same in
// the chart and around it on every device.
constexpr int kDpi = 96;
constexpr int kMargin = 56;  // about 15 mm
constexpr int kChartHeight = 250;
constexpr double kSecondsTo2000 = 946684800.0;

QFont table_font(double points, bool bold) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

// A figure, a time or a duration: lined up on the right.
bool is_number_cell(const QString& cell) {
    bool number = false;
    cell.toDouble(&number);
    return number || cell == QStringLiteral("—") || cell.contains(QLatin1Char(':'));
}

QStringList readings_heading() {
    return {QStringLiteral("Сигнал"),
            QStringLiteral("Ед."),
            QStringLiteral("Минимум"),
            QStringLiteral("Максимум"),
            QStringLiteral("Среднее"),
            QStringLiteral("ПОРmin"),
            QStringLiteral("Ниже ПОРmin, ч:мин"),
            QStringLiteral("ПОРmax"),
            QStringLiteral("Выше ПОРmax, ч:мин")};
}
std::vector<double> readings_parts() {
    return {2.1, 0.5, 1, 1, 1, 0.85, 1.3, 0.85, 1.3};
}

// Lays the report out top to bottom and breaks pages. A first pass with `dry` set only counts
// the pages, so the footers can say "из N". Every page after the first starts with the
// instrument and the period, and a table that runs onto a page repeats its title and heading.
class Flow {
  public:
    Flow(QPainter* p, QPagedPaintDevice* dev, int pages, QString running,
         std::vector<DrawnText>* log)
        : p_(p), dev_(dev), pages_(pages), running_(std::move(running)), log_(log) {
        width_ = kDpi * 210 / 25.4;
        height_ = kDpi * 297 / 25.4;
        y_ = top_ = kMargin;
    }
    bool dry() const { return p_ == nullptr; }
    double left() const { return kMargin; }
    double width() const { return width_ - 2 * kMargin; }
    double y() const { return y_; }
    void skip(double h) { y_ += h; }
    bool fits(double h) const { return y_ + h <= height_ - kMargin - 24; }
    // Makes room for `h`; starts a new page when the rest of this one is too small.
    void need(double h) {
        if (fits(h) || y_ <= top_) return;
        new_page();
    }
    void text(const QString& s, int points, bool bold = false, double indent = 0) {
        const QFont f = table_font(points, bold);
        const double h = QFontMetricsF(f, dev_).height() * 1.25;
        need(h);
        put(QRectF(left() + indent, y_, width() - indent, h), s, f, Qt::AlignLeft, 0, -1);
        y_ += h;
    }
    // A table laid out by lay_out_table under `title` (none when empty); row 0 is the heading.
    void table(const QString& title, const std::vector<QStringList>& rows,
               const std::vector<double>& parts) {
        const TableLayout t = lay_out_table(rows, parts, width(), *dev_);
        const int id = ++tables_;
        const double title_h = QFontMetricsF(table_font(9, true), dev_).height() * 1.25;
        need((title.isEmpty() ? 0 : title_h) + 2 * t.row_height);
        if (!title.isEmpty()) text(title, 9, true);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (r > 0 && !fits(t.row_height)) {
                new_page();
                if (!title.isEmpty()) text(title + QStringLiteral(" (продолжение)"), 9, true);
                row(t, rows, 0, id);
            }
            row(t, rows, r, id);
        }
    }
    template <typename Draw>
    void block(double h, Draw&& draw) {
        need(h);
        if (!dry()) draw(QRectF(left(), y_, width(), h));
        y_ += h;
    }
    void footer() {
        put(QRectF(left(), height_ - kMargin, width(), 20),
            QStringLiteral("Страница %1 из %2").arg(page_).arg(pages_), table_font(8, false),
            Qt::AlignRight, 0, -1);
    }
    int page() const { return page_; }

  private:
    void new_page() {
        footer();
        ++page_;
        if (!dry()) dev_->newPage();
        y_ = kMargin;
        // The instrument and the period on top of every following page, over a rule.
        const QFont f = table_font(8, false);
        const double h = QFontMetricsF(f, dev_).height() * 1.25;
        put(QRectF(left(), y_, width(), h), running_, f, Qt::AlignLeft, 0, -1);
        if (!dry()) {
            p_->setPen(QColor(160, 160, 160));
            p_->drawLine(QPointF(left(), y_ + h + 1), QPointF(left() + width(), y_ + h + 1));
        }
        y_ += h + 6;
        top_ = y_;
    }
    void row(const TableLayout& t, const std::vector<QStringList>& rows, std::size_t r, int id) {
        const bool heading = r == 0;
        if (!dry()) {
            if (heading)
                p_->fillRect(QRectF(left(), y_, t.total_width(), t.row_height),
                             QColor(230, 230, 230));
        }
        double x = left();
        for (std::size_t c = 0; c < t.widths.size(); ++c) {
            const double w = t.widths[c];
            const QString cell = c < static_cast<std::size_t>(rows[r].size())
                                     ? rows[r][static_cast<int>(c)]
                                     : QString();
            if (!dry()) {
                p_->setPen(QColor(160, 160, 160));
                p_->drawRect(QRectF(x, y_, w, t.row_height));
            }
            // Numbers line up on the right, names and texts on the left.
            const bool right = !heading && c > 0 && is_number_cell(cell);
            put(QRectF(x + kCellPadding, y_, w - 2 * kCellPadding, t.row_height), cell,
                heading ? t.heading_font : t.font, right ? Qt::AlignRight : Qt::AlignLeft, id,
                static_cast<int>(r));
            x += w;
        }
        y_ += t.row_height;
    }
    void put(const QRectF& box, const QString& s, const QFont& f, Qt::Alignment a, int table,
             int row) {
        if (dry()) return;
        p_->setFont(f);
        p_->setPen(Qt::black);
        p_->drawText(box, a | Qt::AlignVCenter, s);
        if (log_) log_->push_back({page_, table, row, s, f, box});
    }

    QPainter* p_;
    QPagedPaintDevice* dev_;
    int pages_;
    QString running_;
    std::vector<DrawnText>* log_;
    int page_ = 1;
    int tables_ = 0;
    double width_, height_, y_, top_;
};

// A signal's time axis: the span its records cover within the period (with a little room on
// either side, an hour at least), so a day and a half of data is not a blob at the edge of a
// month; the whole period when it holds no record.
std::pair<int64_t, int64_t> data_span(const ReportData& d) {
    if (d.records.empty()) return {d.from, d.to};
    int64_t a = std::max(d.from, d.records.front().minute);
    int64_t b = std::min(d.to, d.records.back().minute);
    const int64_t room = std::max<int64_t>(30, (b - a) / 40);
    return {std::max(d.from, a - room), std::min(d.to, std::max(b + room, a + 60))};
}

// One chart of a signal over the period with its two thresholds, drawn by QCustomPlot. The
// legend sits under the plot, where it covers no data.
class SignalChart {
  public:
    SignalChart() {
        plot_.setAttribute(Qt::WA_DontShowOnScreen);
        ticker_ = QSharedPointer<QCPAxisTickerDateTime>::create();
        ticker_->setDateTimeSpec(Qt::UTC);
        plot_.xAxis->setTicker(ticker_);
        const QFont small(QStringLiteral("DejaVu Sans"), 7);
        plot_.xAxis->setTickLabelFont(small);
        plot_.yAxis->setTickLabelFont(small);
        plot_.xAxis->setLabelFont(small);
        plot_.yAxis->setLabelFont(small);
        plot_.xAxis->setLabel(QStringLiteral("Дата, время"));
        plot_.legend->setVisible(true);
        plot_.legend->setFont(small);
        auto* under = new QCPLayoutGrid;
        plot_.plotLayout()->addElement(1, 0, under);
        under->setMargins(QMargins(0, 0, 0, 0));
        under->addElement(0, 0, plot_.legend);
        plot_.legend->setFillOrder(QCPLegend::foColumnsFirst);
        plot_.legend->setBorderPen(Qt::NoPen);
        plot_.plotLayout()->setRowStretchFactor(1, 0.001);
        values_ = plot_.addGraph();
        values_->setPen(QPen(QColor(200, 0, 0), 1));
        lower_ = plot_.addGraph();
        upper_ = plot_.addGraph();
        lower_->setPen(QPen(QColor(0, 90, 200), 1, Qt::DashLine));
        upper_->setPen(QPen(QColor(230, 120, 0), 1, Qt::DashLine));
    }

    void draw(QCPPainter& p, const QRectF& r, const ReportData& d, std::size_t k) {
        const SignalStats& s = d.stats[k];
        const ReportScale& sc = d.scales[k];
        QVector<double> keys, vals;
        keys.reserve(static_cast<int>(d.records.size()));
        vals.reserve(static_cast<int>(d.records.size()));
        for (const auto& rec : d.records) {
            if (k >= rec.values.size()) continue;
            keys.push_back(kSecondsTo2000 + static_cast<double>(rec.minute) * 60);
            vals.push_back(std::isfinite(rec.values[k]) ? rec.values[k] : qQNaN());
        }
        values_->setData(keys, vals, true);
        const QString unit = sc.unit.empty() ? QString() : QStringLiteral(", ") + q(sc.unit);
        values_->setName(q(s.name) + unit);
        const auto [from, to] = data_span(d);
        const double x0 = kSecondsTo2000 + static_cast<double>(from) * 60;
        const double x1 = kSecondsTo2000 + static_cast<double>(to) * 60;
        ticker_->setDateTimeFormat(to - from <= 1440 ? QStringLiteral("hh:mm\ndd.MM")
                                                     : QStringLiteral("dd.MM\nhh:mm"));
        lower_->setData({x0, x1}, {s.lower, s.lower}, true);
        upper_->setData({x0, x1}, {s.upper, s.upper}, true);
        lower_->setName(
            QStringLiteral("ПОРmin %1%2").arg(q(report_number(s.lower, sc.decimals)), unit));
        upper_->setName(
            QStringLiteral("ПОРmax %1%2").arg(q(report_number(s.upper, sc.decimals)), unit));
        plot_.xAxis->setRange(x0, x1);
        plot_.yAxis->setLabel(sc.unit.empty() ? q(s.name) : q(sc.unit));
        double lo = sc.lo, hi = sc.hi;
        if (hi > lo && s.samples) {  // the scale of the thresholds window, widened to the values
            lo = std::min(lo, s.min);
            hi = std::max(hi, s.max);
        }
        if (!(hi > lo)) {  // no scale set: the values and the thresholds with a margin
            lo = std::min({s.samples ? s.min : s.lower, s.lower, s.upper});
            hi = std::max({s.samples ? s.max : s.upper, s.lower, s.upper});
            const double pad = hi > lo ? (hi - lo) * 0.08 : 1;
            lo -= pad;
            hi += pad;
        }
        plot_.yAxis->setRange(lo, hi);
        const int w = static_cast<int>(r.width()), h = static_cast<int>(r.height());
        plot_.resize(w, h);
        p.save();
        p.translate(r.topLeft());
        plot_.toPainter(&p, w, h);
        p.restore();
    }

  private:
    QCustomPlot plot_;
    QSharedPointer<QCPAxisTickerDateTime> ticker_;
    QCPGraph* values_;
    QCPGraph* lower_;
    QCPGraph* upper_;
};

QString coef_text(const CalibrationCoefficients& c) {
    auto n = [](double v, int dec) { return q(report_number(v, dec)); };
    return QStringLiteral("A0 %1; 1/A1 %2; A2·10⁴ %3")
        .arg(n(c.a0, kA0Decimals), n(c.inv_a1, kInvA1Decimals), n(c.a2x1e4, kA2x1e4Decimals));
}

QString running_head(const ReportData& d) {
    return QStringLiteral("Отчёт по прибору «%1», %2, адрес %3 · %4 · период %5")
        .arg(q(d.instrument), q(d.type))
        .arg(d.address)
        .arg(q(d.object), q(period_text(d.from, d.to)));
}

void lay_out(Flow& f, const ReportData& d, SignalChart* chart, QCPPainter* p) {
    f.text(QStringLiteral("Отчёт по прибору «%1»").arg(q(d.instrument)), 15, true);
    f.text(QStringLiteral("Объект: %1").arg(q(d.object)), 10);
    f.text(QStringLiteral("Прибор: %1, тип %2, адрес %3, каталог данных %4")
               .arg(q(d.instrument), q(d.type))
               .arg(d.address)
               .arg(q(d.data_dir)),
           10);
    f.text(QStringLiteral("Период: %1").arg(q(period_text(d.from, d.to))), 10, true);
    if (d.records.empty())
        f.text(QStringLiteral("Записей архива за период: 0"), 10);
    else
        f.text(QStringLiteral("Записей архива за период: %1, с %2 по %3")
                   .arg(d.records.size())
                   .arg(q(minute_text(d.records.front().minute)),
                        q(minute_text(d.records.back().minute))),
               10);
    f.skip(8);

    std::vector<QStringList> rows{readings_heading()};
    for (std::size_t k = 0; k < d.stats.size(); ++k) {
        const SignalStats& s = d.stats[k];
        const int dec = d.scales[k].decimals;
        auto n = [&](double v) { return s.samples ? q(report_number(v, dec)) : QString("—"); };
        rows.push_back({q(s.name), q(d.scales[k].unit), n(s.min), n(s.max), n(s.mean),
                        q(report_number(s.lower, dec)), q(duration_text(s.below)),
                        q(report_number(s.upper, dec)), q(duration_text(s.above))});
    }
    f.table(QStringLiteral("Показания"), rows, readings_parts());
    f.text(QStringLiteral("Время вне порогов (сут ч:мин): каждая запись действует до следующей, "
                          "не дольше периода архива."),
           7);
    f.skip(8);

    for (std::size_t k = 0; k < d.stats.size(); ++k) {
        f.need(kChartHeight + 30);
        const QString unit =
            d.scales[k].unit.empty() ? QString() : QStringLiteral(", ") + q(d.scales[k].unit);
        f.text(QStringLiteral("%1. %2%3").arg(k + 1).arg(q(d.stats[k].name), unit), 10, true);
        f.block(kChartHeight, [&](const QRectF& r) { chart->draw(*p, r, d, k); });
        f.skip(6);
    }

    f.skip(6);
    f.text(QStringLiteral("Калибровки за период"), 12, true);
    if (d.calibrations.empty()) f.text(QStringLiteral("Калибровок за период нет."), 9);
    for (const auto& e : d.calibrations) {
        const std::size_t sig = static_cast<std::size_t>(e.sensor);
        const bool known = sig >= 1 && sig <= d.stats.size();
        const QString name = known ? q(d.stats[sig - 1].name) : QString();
        const QString unit = known && !d.scales[sig - 1].unit.empty()
                                 ? QStringLiteral(", ") + q(d.scales[sig - 1].unit)
                                 : QString();
        const int dec = known ? d.scales[sig - 1].decimals : 3;
        f.need(80);
        f.text(QStringLiteral("%1, датчик %2 %3, станция %4")
                   .arg(q(minute_text(e.minute)))
                   .arg(e.sensor)
                   .arg(name, q(e.host)),
               9, true);
        QStringList refs{QStringLiteral("Эталон") + unit}, codes{QStringLiteral("Код АЦП")};
        for (const auto& pt : e.points) {
            refs << q(report_number(pt.reference, std::max(dec, 2)));
            codes << q(report_number(pt.code, 1));
        }
        if (!e.points.empty()) {
            std::vector<double> parts(static_cast<std::size_t>(refs.size()), 1.0);
            f.table(QString(), {refs, codes}, parts);
        }
        f.text(QStringLiteral("До: %1").arg(coef_text(e.before)), 8, false, 10);
        f.text(QStringLiteral("После: %1").arg(coef_text(e.after)), 8, false, 10);
        f.skip(4);
    }

    f.skip(6);
    f.text(QStringLiteral("Настройки прибора на станции"), 12, true);
    for (const auto& t : d.settings) {
        const SettingsTable table = settings_table(t.grid);
        f.table(q(t.title), table.rows, table.parts);
        f.skip(6);
    }
    f.footer();
}

}  // namespace

SettingsTable settings_table(const TextGrid& grid) {
    SettingsTable t;
    for (int r = 0; r < grid.rows(); ++r) {
        QStringList row;
        for (int c = 0; c < grid.cols(); ++c) row << q(grid.at(c, r)).trimmed();
        t.rows.push_back(row);
    }
    t.parts.assign(static_cast<std::size_t>(grid.cols()), 1.0);
    if (!t.parts.empty()) t.parts[0] = grid.cols() > 2 ? 0.5 : 2;
    if (t.parts.size() > 2) t.parts[1] = 2;
    return t;
}

double report_text_width() {
    return kDpi * 210 / 25.4 - 2 * kMargin;
}

double TableLayout::total_width() const {
    double w = 0;
    for (double x : widths) w += x;
    return w;
}

TableLayout lay_out_table(const std::vector<QStringList>& rows, const std::vector<double>& parts,
                          double width, QPaintDevice& dev) {
    double total_parts = 0;
    for (double x : parts) total_parts += x;
    TableLayout t;
    for (double points = 7.5;; points -= 0.5) {
        t.font = table_font(points, false);
        t.heading_font = table_font(points, true);
        const QFontMetricsF fm(t.font, &dev), bold(t.heading_font, &dev);
        // Each column as wide as its widest text (rounded up, so a painter's rounding never
        // takes a pixel off it) with the padding on both sides.
        std::vector<double> natural(parts.size(), 2 * kCellPadding + 1);
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t c = 0;
                 c < parts.size() && c < static_cast<std::size_t>(rows[r].size()); ++c) {
                const double w =
                    (r == 0 ? bold : fm).horizontalAdvance(rows[r][static_cast<int>(c)]);
                natural[c] = std::max(natural[c], std::ceil(w) + 2 * kCellPadding + 1);
            }
        double sum = 0;
        for (double x : natural) sum += x;
        // Too wide for the page even so: a smaller font, down to 5 pt; past that the table
        // runs into the margin rather than cut a number.
        if (sum > width && points > 5) continue;
        const double rest = std::max(0.0, width - sum);
        t.widths.clear();
        for (std::size_t c = 0; c < parts.size(); ++c)
            t.widths.push_back(natural[c] + (total_parts > 0 ? rest * parts[c] / total_parts : 0));
        t.row_height = fm.height() * 1.45;
        return t;
    }
}

namespace {
bool paint(const ReportData& d, QPagedPaintDevice& dev, std::vector<DrawnText>* log) {
    dev.setPageSize(QPageSize(QPageSize::A4));
    dev.setPageOrientation(QPageLayout::Portrait);
    dev.setPageMargins(QMarginsF(0, 0, 0, 0));
    Flow count(nullptr, &dev, 0, running_head(d), nullptr);
    lay_out(count, d, nullptr, nullptr);
    QCPPainter p;
    if (!p.begin(&dev)) return false;
    p.setMode(QCPPainter::pmVectorized);
    p.setMode(QCPPainter::pmNoCaching);
    // Device units to the layout's 96 per inch (the devices are set to it: then point-sized
    // fonts come out at their size in the charts and around them).
    const double s = static_cast<double>(dev.logicalDpiX()) / kDpi;
    p.scale(s, s);
    SignalChart chart;
    Flow f(&p, &dev, count.page(), running_head(d), log);
    lay_out(f, d, &chart, &p);
    return p.end();
}
}  // namespace

bool paint_report(const ReportData& d, QPagedPaintDevice& dev) {
    return paint(d, dev, nullptr);
}

std::vector<DrawnText> report_drawing(const ReportData& d) {
    std::vector<DrawnText> log;
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    QPdfWriter w(&buf);
    w.setResolution(kDpi);
    paint(d, w, &log);
    return log;
}

Result<std::string> report_pdf(const ReportData& d) {
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    {
        QPdfWriter w(&buf);
        w.setResolution(kDpi);
        w.setTitle(QStringLiteral("Отчёт по прибору %1").arg(q(d.instrument)));
        w.setCreator(QStringLiteral("kalvor"));
        if (!paint_report(d, w)) return Error{"отчёт не удалось нарисовать"};
    }
    return buf.data().toStdString();
}

Status save_report_pdf(const ReportData& d, const std::string& path) {
    // Refuse what is not ours (a FIFO, a device) before drawing anything; the write refuses it
    // again.
    if (auto why = not_a_regular_file(path))
        return Error{"Не удалось записать файл " + path + ": " + *why, ErrorKind::BadInput};
    auto pdf = report_pdf(d);
    if (!pdf) return Error{pdf.error()};
    return write_file_atomic(path, *pdf);
}

Status print_report(const ReportData& d, const std::string& queue) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::NativeFormat);
    if (!queue.empty()) {
        if (!QPrinterInfo::availablePrinterNames().contains(q(queue)))
            return Error{"нет такой очереди печати: " + queue};
        printer.setPrinterName(q(queue));
    }
    if (!printer.isValid() || printer.printerName().isEmpty())
        return Error{"в системе нет принтера для печати"};
    return print_report_on(d, printer);
}

Status print_report_on(const ReportData& d, QPrinter& printer) {
    printer.setResolution(kDpi);
    printer.setFullPage(true);
    printer.setDocName(QStringLiteral("Отчёт %1").arg(q(d.instrument)));
    if (!paint_report(d, printer))
        return Error{"принтер " + printer.printerName().toStdString() + " не принимает печать"};
    return {};
}

int with_offscreen_app(int (*work)(void*), void* ctx) {
    if (QCoreApplication::instance()) return work(ctx);
    // The application's command line outlives it; "-platform" wins over QT_QPA_PLATFORM.
    static char name[] = "kalvorctl";
    static char platform[] = "-platform";
    static char offscreen[] = "offscreen";
    static char* argv[] = {name, platform, offscreen, nullptr};
    int argc = 3;
    // Qt's notes about a desktop that is not there are no news on the command line.
    QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
            if (type == QtCriticalMsg || type == QtFatalMsg)
                std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
        });
    int rc = 0;
    {
        QApplication app(argc, argv);
        rc = work(ctx);
    }
    qInstallMessageHandler(previous);
    return rc;
}

}  // namespace kalvor::printout
