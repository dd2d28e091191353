// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Chart pieces the archive chart and the current graph share: tickers with a fixed label step
// (value axes and the date-time axis), the "Дата"/"Время" label format, and printing a chart
// (through the print dialog, or straight into a PDF file without a printer).
#include <QString>

#include "archive/chart_format.h"
#include "ui/trends/qcp.h"

class QPrinter;

namespace kalvor::ui {

// A value axis ticker with ticks at the multiples of a fixed step; a step of 0 (or one that
// would flood the axis) leaves the choice to QCustomPlot.
class FixedStepTicker : public QCPAxisTicker {
  public:
    void setStep(double step) { step_ = step; }
    double step() const { return step_; }

  protected:
    QVector<double> createTickVector(double tickStep, const QCPRange& range) override;

  private:
    double step_ = 0;
};

// The date-time axis: keys are chart keys (wall time read as UTC, see chart_key), labels in a
// dform pattern; a fixed step in seconds (0: automatic).
class FixedStepDateTimeTicker : public QCPAxisTickerDateTime {
  public:
    FixedStepDateTimeTicker();
    void setStep(double seconds) { step_ = seconds; }
    // dform's pattern; empty: QCustomPlot's own format.
    void setFormat(const QString& pattern);

  protected:
    QVector<double> createTickVector(double tickStep, const QCPRange& range) override;

  private:
    double step_ = 0;
};

// Sets a value axis to the range [lo, hi] with labels every `step` (fixed ticker installed on
// first use).
void set_value_axis(QCPAxis* axis, double lo, double hi, double step);

// Draws the chart onto a printer's page inside the margins (per cent of the page), scaled to
// the page width; false when the printer cannot be painted on.
bool render_chart(QCustomPlot* plot, QPrinter& printer, const PrintMargins& m);

// Prints the chart into a PDF file, no dialog; false when the file cannot be written.
bool print_chart_pdf(QCustomPlot* plot, const QString& path, const PrintMargins& m);

// Prints the chart on a printer queue of the system (QPrinter's native format, through CUPS), no
// dialog; false when there is no such queue or it cannot be painted on.
bool print_chart_queue(QCustomPlot* plot, const QString& queue, const PrintMargins& m);

// Where a chart goes when the operator prints: the print dialog of the desktop, or, in tests
// and headless runs, something that needs no operator.
class ChartPrinter {
  public:
    virtual ~ChartPrinter() = default;
    // False when nothing was printed (cancelled or failed).
    virtual bool print(QCustomPlot* plot, const PrintMargins& m) = 0;
};

// QPrintDialog over the chart's window; a PDF file chosen there works without a printer.
class DialogChartPrinter : public ChartPrinter {
  public:
    bool print(QCustomPlot* plot, const PrintMargins& m) override;
};

// Prints into one PDF file without asking.
class PdfChartPrinter : public ChartPrinter {
  public:
    explicit PdfChartPrinter(QString path) : path_(std::move(path)) {}
    bool print(QCustomPlot* plot, const PrintMargins& m) override {
        return print_chart_pdf(plot, path_, m);
    }

  private:
    QString path_;
};

// Prints on one printer queue of the system without asking.
class QueueChartPrinter : public ChartPrinter {
  public:
    explicit QueueChartPrinter(QString queue) : queue_(std::move(queue)) {}
    bool print(QCustomPlot* plot, const PrintMargins& m) override {
        return print_chart_queue(plot, queue_, m);
    }

  private:
    QString queue_;
};

}  // namespace kalvor::ui
