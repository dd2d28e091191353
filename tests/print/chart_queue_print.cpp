// SPDX-License-Identifier: GPL-3.0-or-later
// Prints an archive-like chart with the charts' own printing code on the printer queue named
// by KALVOR_PRINT_QUEUE; the CUPS test runs it and finds what the queue wrote.
#include <QApplication>
#include <cmath>
#include <cstdio>

#include "ui/trends/chart_tools.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString queue = qEnvironmentVariable("KALVOR_PRINT_QUEUE");
    if (queue.isEmpty()) {
        std::fprintf(stderr, "KALVOR_PRINT_QUEUE is not set\n");
        return 2;
    }
    QCustomPlot plot;
    plot.resize(638, 430);
    QVector<double> keys, values;
    for (int i = 0; i < 500; ++i) {
        keys << 1.7e9 + i * 600.0;
        values << 7 + std::sin(i / 30.0);
    }
    plot.addGraph()->setData(keys, values, true);
    plot.rescaleAxes();
    kalvor::ui::QueueChartPrinter printer(queue);
    if (!printer.print(&plot, kalvor::PrintMargins{})) {
        std::fprintf(stderr, "the chart was not printed on %s\n", qPrintable(queue));
        return 1;
    }
    return 0;
}
