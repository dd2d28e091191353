// SPDX-License-Identifier: GPL-3.0-or-later
// The report's tables: every cell's text fits its column, so no number is cut (a sensor's
// A2·10⁴ "0.00370000" lost its leading "0" when the columns were shares of the width alone).
#include <QPdfWriter>
#include <QtTest>
#include <limits>

#include "model/device_model.h"
#include "model/param_table.h"
#include "model/sensor_table.h"
#include "model/threshold_table.h"
#include "printout/report_pdf.h"
#include "sim/demo_files.h"

using namespace kalvor;
using namespace kalvor::printout;

class ReportTableTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void every_cell_fits_its_column_data();
    void every_cell_fits_its_column();
};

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
    for (int i = 1; i <= kSensors; ++i) {
        sl.dec[i] = 4;
        sl.a2x1e4[i] = which == 1 ? -1234567.0f : 0.0037f;
        sl.a0[i] = which == 1 ? -9876543.0f : -0.0012f;
        sl.inv_a1[i] = which == 1 ? 12345678.0f : 0.0591f;
        sl.por1[i] = sl.por2[i] = sl.por3[i] = which == 1 ? -99999.9999f : 14.0f;
        sl.sname[i] = "Температура воды на вводе";
        sl.ssym[i] = "°C";
    }
    std::vector<QStringList> rows;
    std::vector<double> parts;
    if (which <= 3) {
        const TextGrid g =
            which <= 1   ? fill_sensor_table(sl)
            : which == 2 ? fill_threshold_table(sl, kSensors + 1)
                         : fill_param_table(m.types[numtip(m, 1)], sl, param_table_rows(m, 1));
        const SettingsTable t = settings_table(g);
        rows = t.rows;
        parts = t.parts;
    } else {
        rows = {{"Сигнал", "Минимум", "Максимум", "Среднее", "ПОРmin", "Ниже ПОРmin", "ПОРmax",
                 "Выше ПОРmax"},
                {"Температура воды на вводе", "-99999.9999", "-99999.9999", "-99999.9999",
                 "-99999.9999", "365 сут 23 ч 59 мин", "-99999.9999", "365 сут 23 ч 59 мин"}};
        parts = {2.1, 1, 1, 1, 0.85, 1.3, 0.85, 1.3};
    }
    if (which == 0) QVERIFY(rows[1].contains(QStringLiteral("0.00370000")));

    QPdfWriter pdf(QStringLiteral("/dev/null"));
    pdf.setResolution(96);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    const TableLayout t = lay_out_table(rows, parts, report_text_width(), pdf);
    QCOMPARE(t.widths.size(), parts.size());
    QVERIFY2(t.total_width() <= report_text_width() + 0.5,
             qPrintable(QString::number(t.total_width())));
    QVERIFY(t.font.pointSizeF() >= 5);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const QFontMetricsF fm(r == 0 ? t.heading_font : t.font, &pdf);
        for (int c = 0; c < rows[r].size() && c < static_cast<int>(t.widths.size()); ++c) {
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

QTEST_MAIN(ReportTableTest)
#include "report_table_test.moc"
