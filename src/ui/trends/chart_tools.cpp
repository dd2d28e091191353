// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/trends/chart_tools.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace kalvor::ui {

namespace {
// QCustomPlot takes its tick positions as a QVector, so the computed ticks are copied into one.
QVector<double> to_qvector(const std::vector<double>& v) {
    return QVector<double>(v.begin(), v.end());
}
}  // namespace

QVector<double> FixedStepTicker::createTickVector(double tickStep, const QCPRange& range) {
    const auto ticks = fixed_step_ticks(range.lower, range.upper, step_);
    // fixed_step_ticks gives nothing when the step is 0 or would flood the axis; the base ticker
    // then picks the ticks from QCustomPlot's own `tickStep`.
    if (ticks.empty()) return QCPAxisTicker::createTickVector(tickStep, range);
    return to_qvector(ticks);
}

// Chart keys are wall time read as UTC, so the labels are formatted in UTC and show that wall time
// unshifted. The empty format selects the default pattern below.
FixedStepDateTimeTicker::FixedStepDateTimeTicker() {
    setDateTimeSpec(Qt::UTC);
    setFormat(QString());
}

void FixedStepDateTimeTicker::setFormat(const QString& pattern) {
    // The default pattern gives two label lines, the time above the date.
    setDateTimeFormat(pattern.isEmpty() ? QStringLiteral("hh:mm:ss\ndd.MM.yy") : pattern);
}

QVector<double> FixedStepDateTimeTicker::createTickVector(double tickStep, const QCPRange& range) {
    const auto ticks = fixed_step_ticks(range.lower, range.upper, step_);
    // Same fallback as the value ticker, but to the date-time ticker's own automatic ticks.
    if (ticks.empty()) return QCPAxisTickerDateTime::createTickVector(tickStep, range);
    return to_qvector(ticks);
}

void set_value_axis(QCPAxis* axis, double lo, double hi, double step) {
    // An axis that already carries a FixedStepTicker keeps it and only gets a new step. Any other
    // ticker fails the cast and is replaced.
    auto t = axis->ticker().dynamicCast<FixedStepTicker>();
    if (!t) {
        t = QSharedPointer<FixedStepTicker>::create();
        axis->setTicker(t);
    }
    t->setStep(step);
    // An inverted or empty scale would hide the series; the axis then keeps a unit range.
    if (!(hi > lo)) hi = lo + 1;
    axis->setRange(lo, hi);
}

bool render_chart(QCustomPlot* plot, QPrinter& printer, const PrintMargins& m) {
    // Fonts are sized in points against the device's resolution: the printer works at the
    // screen's, so that the chart keeps its proportions and is only scaled to the page.
    printer.setResolution(plot->logicalDpiX());
    printer.setFullPage(true);
    QCPPainter painter;
    if (!painter.begin(&printer)) return false;
    painter.setMode(QCPPainter::pmVectorized);
    painter.setMode(QCPPainter::pmNoCaching);
    // The page rectangle is measured in the pixels of the resolution set above, so it is in the
    // same units as the plot's widget size.
    const QRect page = printer.pageLayout().fullRectPixels(printer.resolution());
    // Margins are per cent of the page: a page 1000 px wide with left 10 and right 10 gives x0 =
    // 100 and w = 800.
    const double x0 = page.width() * m.left / 100.0, y0 = page.height() * m.top / 100.0;
    const double w = page.width() * (100.0 - m.left - m.right) / 100.0;
    const double h = page.height() * (100.0 - m.top - m.bottom) / 100.0;
    const int pw = plot->width(), ph = plot->height();
    // The smaller ratio keeps the chart's aspect. An 800×400 plot in an 800×600 area gets min(1,
    // 1.5) = 1, so it fills the width and leaves space below.
    const double scale = std::min(w / pw, h / ph);
    painter.translate(x0, y0);
    painter.scale(scale, scale);
    // The plot is drawn at its on-screen pixel size, and the painter's translate and scale place
    // it inside the margins.
    plot->toPainter(&painter, pw, ph);
    painter.end();
    return true;
}

bool print_chart_pdf(QCustomPlot* plot, const QString& path, const PrintMargins& m) {
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageOrientation(QPageLayout::Landscape);
    return render_chart(plot, printer, m);
}

bool print_chart_queue(QCustomPlot* plot, const QString& queue, const PrintMargins& m) {
    // An unknown queue name is refused before any printer is set up.
    if (!QPrinterInfo::availablePrinterNames().contains(queue)) return false;
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::NativeFormat);
    printer.setPrinterName(queue);
    printer.setPageOrientation(QPageLayout::Landscape);
    // An invalid printer short-circuits, so render_chart is not attempted.
    return printer.isValid() && render_chart(plot, printer, m);
}

bool DialogChartPrinter::print(QCustomPlot* plot, const PrintMargins& m) {
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintDialog dialog(&printer, plot->window());
    // A cancelled dialog returns false without painting anything.
    if (dialog.exec() != QDialog::Accepted) return false;
    return render_chart(plot, printer, m);
}

}  // namespace kalvor::ui
