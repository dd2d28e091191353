// SPDX-License-Identifier: GPL-3.0-or-later
// The report's tables: every cell's text fits its column, so no number is cut (a sensor's
// A2·10⁴ "0.00370000" lost its leading "0" when the columns were shares of the width alone);
// and a whole report as drawn: every cell in its box, every page of a table under its heading,
// the instrument on every page.
#include <QPdfWriter>
#include <QtTest>
#include <limits>
#include <map>
#include <set>

#include "model/device_model.h"
#include "model/param_table.h"
#include "model/sensor_table.h"
#include "model/threshold_table.h"
#include "printout/report_pdf.h"
#include "report/report_data.h"
#include "sim/demo_files.h"

using namespace kalvor;
using namespace kalvor::printout;

// Checks that report tables give each cell's text enough width, measured on an A4 PDF device, and
// that a whole drawn report repeats headings and the instrument on each page.
class ReportTableTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void every_cell_fits_its_column_data();
    void every_cell_fits_its_column();
    void a_drawn_report_keeps_its_tables_readable();
};

// Each row passes only an index; every_cell_fits_its_column turns it into a table: 0 and 1 the
// sensor table, 2 thresholds, 3 parameters, 4 a hand-made figures table.
void ReportTableTest::every_cell_fits_its_column_data() {
    QTest::addColumn<int>("which");
    QTest::newRow("Датчики, A2·10⁴ and long names") << 0;
    QTest::newRow("Датчики, extreme numbers") << 1;
    QTest::newRow("Пороги и шкалы") << 2;
    QTest::newRow("Параметры") << 3;
    QTest::newRow("Показания, a wide figures table") << 4;
}

void ReportTableTest::every_cell_fits_its_column() {
    QFETCH(int, which);
    DeviceModel m;
    make_demo_types(m);
    make_demo_object(m);
    Tslot& sl = m.slots[1];
    // Every sensor gets the same values, so the table's widest text is the same in each row; case
    // 1 uses the largest negative and positive magnitudes, the other cases small fractions.
    for (int i = 1; i <= kSensors; ++i) {
        sl.dec[i] = 4;
        // With 0.0037 the sensor table shows "0.00370000", which is the text checked below for
        // case 0.
        sl.a2x1e4[i] = which == 1 ? -1234567.0f : 0.0037f;
        sl.a0[i] = which == 1 ? -9876543.0f : -0.0012f;
        sl.inv_a1[i] = which == 1 ? 12345678.0f : 0.0591f;
        sl.por1[i] = sl.por2[i] = sl.por3[i] = which == 1 ? -99999.9999f : 14.0f;
        sl.sname[i] = "Температура воды на вводе";
        sl.ssym[i] = "°C";
    }
    std::vector<QStringList> rows;
    std::vector<double> parts;
    // Cases 0 to 3 get their rows and column shares from settings_table over the grid the model
    // code fills.
    if (which <= 3) {
        const TextGrid g =
            which <= 1   ? fill_sensor_table(sl)
            : which == 2 ? fill_threshold_table(sl, kSensors + 1)
                         : fill_param_table(m.types[numtip(m, 1)], sl, param_table_rows(m, 1));
        const SettingsTable t = settings_table(g);
        rows = t.rows;
        parts = t.parts;
    } else {
        // A header row plus one row of the widest values a figures table can hold, such as "365
        // сут 23 ч 59 мин".
        rows = {{"Сигнал", "Минимум", "Максимум", "Среднее", "ПОРmin", "Ниже ПОРmin", "ПОРmax",
                 "Выше ПОРmax"},
                {"Температура воды на вводе", "-99999.9999", "-99999.9999", "-99999.9999",
                 "-99999.9999", "365 сут 23 ч 59 мин", "-99999.9999", "365 сут 23 ч 59 мин"}};
        // Relative shares: the signal name column asks for 2.1 times an ordinary column, the
        // threshold columns 0.85.
        parts = {2.1, 1, 1, 1, 0.85, 1.3, 0.85, 1.3};
    }
    if (which == 0) QVERIFY(rows[1].contains(QStringLiteral("0.00370000")));

    // Nothing is written; the writer only serves as the paint device whose font metrics at 96 dpi
    // the layout and the checks share.
    QPdfWriter pdf(QStringLiteral("/dev/null"));
    pdf.setResolution(96);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    const TableLayout t = lay_out_table(rows, parts, report_text_width(), pdf);
    QCOMPARE(t.widths.size(), parts.size());
    // Half a unit of slack allows for rounding in the summed widths.
    QVERIFY2(t.total_width() <= report_text_width() + 0.5,
             qPrintable(QString::number(t.total_width())));
    QVERIFY(t.font.pointSizeF() >= 5);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // Row 0 is the heading and is measured in the heading font.
        const QFontMetricsF fm(r == 0 ? t.heading_font : t.font, &pdf);
        for (int c = 0; c < rows[r].size() && c < static_cast<int>(t.widths.size()); ++c) {
            // The padding is taken off on both sides of the cell, leaving the room its text may
            // use.
            const double room = t.widths[static_cast<std::size_t>(c)] - 2 * kCellPadding;
            QVERIFY2(fm.horizontalAdvance(rows[r][c]) <= room,
                     qPrintable(QStringLiteral("row %1, column %2: «%3» needs %4, has %5")
                                    .arg(r)
                                    .arg(c)
                                    .arg(rows[r][c])
                                    .arg(fm.horizontalAdvance(rows[r][c]))
                                    .arg(room)));
        }
    }
}

// A day and a half of records, a calibration and a settings table long enough to run over
// three pages; names padded with blanks as fixed-width fields hold them.
void ReportTableTest::a_drawn_report_keeps_its_tables_readable() {
    DeviceModel m;
    make_demo_types(m);
    make_demo_object(m);
    Tslot& sl = m.slots[1];
    // Trailing blanks as a fixed-width field holds them; the report must show the name without
    // them.
    sl.name = "Ввод воды   ";
    sl.a2x1e4[1] = -0.00037403f;
    ReportData d;
    d.object = "Водоподготовка";
    d.instrument = trimmed(sl.name.str());
    d.type = "PM-330";
    d.address = 1;
    d.from = civil_minute(CivilTime{2026, 11, 18, 0, 0, 0});
    d.to = civil_minute(CivilTime{2026, 12, 18, 0, 0, 0});
    // 220 records ten units apart, the first at to − 2200 and the last at to − 10, with the first
    // value cycling from 7.0 to 7.8.
    for (int i = 0; i < 220; ++i)
        d.records.push_back(
            {d.to - 2200 + i * 10, i + 1, {7.0f + (i % 9) * 0.1f, 20.0f, 7.0f, 20.0f}});
    d.stats = signal_stats(sl, 4, d.records, d.to);
    // Each signal gets a 0..14 scale, and its name is trimmed the same way as the instrument's.
    for (auto& st : d.stats) {
        d.scales.push_back({0, 14, 1, 2, "pH"});
        st.name = trimmed(st.name);
    }
    d.calibrations.push_back({d.to - 600,
                              1,
                              {{4.01, 1200}, {6.86, 2100}, {9.18, 3050}},
                              {0.1, 59.2, -0.00037403},
                              {0.2, 59.1, 0.0037},
                              "station"});
    d.settings.push_back({"Датчики", fill_sensor_table(sl)});
    // A header row and 120 parameter rows, long enough to run over onto more pages; for example
    // row 3 holds "Параметр 3, мин." and 3.75.
    TextGrid longer(2, 121);
    longer.at(0, 0) = "Параметры";
    longer.at(1, 0) = "Значения";
    for (int r = 1; r < longer.rows(); ++r) {
        longer.at(0, r) = "Параметр " + std::to_string(r) + ", мин.";
        longer.at(1, r) = report_number(r * 1.25, 2);
    }
    d.settings.push_back({"Параметры", longer});

    const std::vector<DrawnText> drawn = report_drawing(d);
    QVERIFY(!drawn.empty());
    QPdfWriter pdf(QStringLiteral("/dev/null"));
    pdf.setResolution(96);
    int pages = 0;
    // try_emplace keeps only the first row drawn for each table and page, in drawing order.
    std::map<std::pair<int, int>, int> first_row;  // (table, page) -> the first row drawn there
    std::set<int> pages_with_instrument;
    bool a2_whole = false, a2_calibration = false;
    for (const DrawnText& t : drawn) {
        pages = std::max(pages, t.page);
        // Table 0 holds text outside the tables; every table cell must come without surrounding
        // blanks.
        QVERIFY2(t.text == t.text.trimmed() || t.table == 0,
                 qPrintable(QStringLiteral("«%1» keeps its blanks").arg(t.text)));
        if (t.text.contains(QStringLiteral("«Ввод воды»"))) pages_with_instrument.insert(t.page);
        if (t.text == QStringLiteral("-0.00037403")) a2_whole = true;
        if (t.text.contains(QStringLiteral("A2·10⁴ -0.00037403"))) a2_calibration = true;
        // Only table cells have a box to fit.
        if (t.table == 0) continue;
        const QFontMetricsF fm(t.font, &pdf);
        QVERIFY2(fm.horizontalAdvance(t.text) <= t.box.width(),
                 qPrintable(QStringLiteral("page %1, table %2, row %3: «%4» needs %5, has %6")
                                .arg(t.page)
                                .arg(t.table)
                                .arg(t.row)
                                .arg(t.text)
                                .arg(fm.horizontalAdvance(t.text))
                                .arg(t.box.width())));
        first_row.try_emplace({t.table, t.page}, t.row);
    }
    QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
    // A table's first row on every page must be its heading, row 0, so a table carried onto a new
    // page repeats it.
    for (const auto& [where, row] : first_row)
        QVERIFY2(row == 0, qPrintable(QStringLiteral("table %1 starts page %2 at row %3")
                                          .arg(where.first)
                                          .arg(where.second)
                                          .arg(row)));
    // Pages are counted from 1 up to the highest page seen, and the instrument name must appear on
    // each one.
    for (int p = 1; p <= pages; ++p)
        QVERIFY2(pages_with_instrument.count(p), qPrintable(QStringLiteral("page %1").arg(p)));
    // The small A2 value must appear in full both as a table cell and in the calibration line.
    QVERIFY(a2_whole);
    QVERIFY(a2_calibration);
}

QTEST_MAIN(ReportTableTest)
#include "report_table_test.moc"
