// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The archive chart: the archive last loaded from a file drawn as two series over a date-time
// axis, one sensor on the left value axis and one on the right; reset of a mouse zoom, the
// "Дата"/"Время" label format, and printing. Set up by the archive store's load.
#include <QAction>
#include <QComboBox>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>
#include <memory>

#include "station/history_query.h"
#include "station/station_core.h"
#include "ui/trends/chart_tools.h"
#include "ui/trends/qcp.h"

namespace kalvor::ui {

class Station;

class ArchiveChart : public QWidget {
    Q_OBJECT
  public:
    // The store's last loaded file is charted; "История…" asks `history` (on the station's clock).
    ArchiveChart(Station& st, const ArchiveStore& store, const station::HistoryQuery& history,
                 QWidget* centre_on);

    QMenuBar* menu = nullptr;
    QAction* ViewDate = nullptr;    // "Вид" / "Дата"
    QAction* ViewTime = nullptr;    // "Вид" / "Время"
    QAction* PrintChart = nullptr;  // "Печать" / "Печать графика"
    QAction* HistoryPeriod = nullptr;  // "История" / "История…": a period of the history
    QAction* ExportPeriod = nullptr;  // "История" / "Экспорт CSV…": the period shown
    QCustomPlot* Chart1 = nullptr;
    QCPGraph* Series1 = nullptr;  // left axis, red
    QCPGraph* Series2 = nullptr;  // right axis, green
    QCPTextElement* title = nullptr;
    QComboBox* ComboBox1 = nullptr;  // left sensor
    QComboBox* ComboBox2 = nullptr;  // right sensor
    QPushButton* BitBtn1 = nullptr;  // "С": back to the whole time range
    QSpinBox* SpinEdit1 = nullptr;   // the instrument shown (hidden)

    // Where "Печать графика" prints; the print dialog unless a test or tool sets its own.
    void set_printer(std::unique_ptr<ChartPrinter> p) { printer_ = std::move(p); }
    FixedStepDateTimeTicker& time_ticker() { return *time_ticker_; }
    // Charts instrument `slot` from the history, minutes `from` to `to`: each series thinned to
    // two points a pixel column; zooming in reads the visible range again at full detail.
    // False, with a message, when the history cannot give it.
    bool showPeriod(int slot, int64_t from, int64_t to);
    bool showing_history() const { return history_mode_; }
    // The records of the visible range (what "Экспорт CSV…" writes).
    const std::vector<HistoryRecord>& shown_records() const { return shown_; }

  public Q_SLOTS:
    // Set-up after a load: caption, instrument, selectors, both series, label format.
    void setup(int slot);
    // Shows the chart for the instrument it holds (the panel menus and the screenshot option).
    void openFor(int slot);
    void onLeftChanged();
    void onRightChanged();
    // dform: the time labels as "Дата" and "Время" say.
    void dform();
    void onReset();
    void onPrint();
    // "История…": instrument, from and to in a small dialog, then showPeriod.
    void onHistoryPeriod();
    // "Экспорт CSV…": the records of the visible range as the archive export's CSV.
    void onExportPeriod();

  protected:
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void showEvent(QShowEvent* e) override;

  private:
    void fill(QCPGraph* g, QCPAxis* axis, QComboBox* box);
    void remember_geometry();
    // The visible range read from the history again (history mode).
    void reload_visible();

    Station& st_;
    const ArchiveStore& store_;
    QWidget* centre_on_;
    bool shown_once_ = false;
    QSharedPointer<FixedStepDateTimeTicker> time_ticker_;
    std::unique_ptr<ChartPrinter> printer_;
    const station::HistoryQuery& history_;
    bool history_mode_ = false;
    bool reloading_ = false;
    int64_t period_from_ = 0, period_to_ = 0;
    std::vector<HistoryRecord> shown_;
};

}  // namespace kalvor::ui
