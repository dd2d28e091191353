// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The instrument report on A4 pages: a heading with the instrument, object and period, a chart
// per signal with its thresholds, the figures, the calibrations of the period and the
// instrument's settings; numbered pages. Drawn with QPainter, the charts by QCustomPlot, so
// the same pages go into a PDF file or to a printer queue of the system.
#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "model/result.h"
#include "report/report_data.h"

class QPaintDevice;
class QPagedPaintDevice;
class QPrinter;

namespace kalvor::printout {

// A table of the report: its fonts, its row height and its columns' widths.
struct TableLayout {
    QFont font, heading_font;  // the rows' and the heading's (row 0)
    double row_height = 0;
    std::vector<double> widths;
    double total_width() const;
};

// Space left of and right of a cell's text, in device pixels.
constexpr double kCellPadding = 3;

// Lays out a table of `rows` (row 0 the heading) on `dev` within `width`: every column at least
// as wide as its widest text with the padding, so no number is ever cut, and the width left
// over shared by `parts`; a table whose texts are wider than `width` gets a smaller font.
TableLayout lay_out_table(const std::vector<QStringList>& rows, const std::vector<double>& parts,
                          double width, QPaintDevice& dev);

// A settings table of the instrument (thresholds, sensors, parameters) as the report draws it:
// its rows of texts and its columns' shares of the width.
struct SettingsTable {
    std::vector<QStringList> rows;
    std::vector<double> parts;
};
SettingsTable settings_table(const TextGrid& grid);

// A text the report drew, for checks of its layout.
struct DrawnText {
    int page = 0;   // from 1
    int table = 0;  // 0: a line of text; else the table's number in the report, from 1
    int row = -1;   // a table's row, 0 its heading
    QString text;
    QFont font;
    QRectF box;  // where the text had to fit: a cell's inside, its padding taken off
};

// The report drawn on a PDF page device, every text and table cell it put on its pages.
std::vector<DrawnText> report_drawing(const ReportData& d);

// The width of an A4 page's text, between the margins, in the report's device pixels.
double report_text_width();

// Paints the report onto `dev` (already set to A4); false when it cannot be painted on.
// Needs a QApplication (the charts are widgets that are never shown).
bool paint_report(const ReportData& d, QPagedPaintDevice& dev);

// The report as PDF bytes.
Result<std::string> report_pdf(const ReportData& d);

// Writes the report into a PDF file as every save of the station does: a temporary file
// renamed over the old one; what is not a regular file is refused.
Status save_report_pdf(const ReportData& d, const std::string& path);

// Prints the report to a printer queue of the system (empty: the default queue).
Status print_report(const ReportData& d, const std::string& queue);

// Prints the report on `printer` as the operator set it up in a print dialog (a queue of the
// system, or a file the dialog chose).
Status print_report_on(const ReportData& d, QPrinter& printer);

// For a program without windows (kalvorctl): runs `work` inside a QApplication on the
// offscreen platform, made for the call when there is none.
int with_offscreen_app(int (*work)(void*), void* ctx);

}  // namespace kalvor::printout
