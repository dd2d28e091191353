// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The current graph window: six signals of the recorder's table drawn over a time axis, the
// sampling settings, printing and the CSV export. The table, its sampling and its file belong
// to the recorder; this window shows and edits them. The chart's widgets are built when the
// window is first shown.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>
#include <array>
#include <memory>

#include "archive/graph_table.h"
#include "ui/station/graph_recorder.h"
#include "ui/trends/chart_tools.h"
#include "ui/trends/qcp.h"

namespace kalvor::ui {

class Station;

class CurrentGraph : public QWidget {
    Q_OBJECT
  public:
    CurrentGraph(Station& st, GraphRecorder& recorder, QWidget* centre_on);
    ~CurrentGraph() override;

    // Built by ensure_built(); null until then.
    QCustomPlot* Chart1 = nullptr;
    std::array<QCPGraph*, 6> series{};      // Series1..6
    std::array<QComboBox*, 6> selectors{};  // ComboBox1..6
    std::array<QLabel*, 6> labels{};        // Label6..11
    QSpinBox* SpinEdit1 = nullptr;          // interval, s
    QSpinBox* SpinEdit2 = nullptr;          // record limit
    QSpinBox* SpinEdit3 = nullptr;          // autosave, min
    QComboBox* ComboBox7 = nullptr;         // graph count
    QCheckBox* CheckBox1 = nullptr;         // "Дата"
    QCheckBox* CheckBox2 = nullptr;         // "Время"
    QCheckBox* CheckBox3 = nullptr;         // "Секунды"
    QPushButton* BitBtn1 = nullptr;         // "Печать"
    QPushButton* ExportCsv = nullptr;       // "Экспорт CSV…"
    QCPTextElement* title = nullptr;

    void ensure_built();
    const GraphTable& table() const { return rec_.table(); }
    const GraphSettings& sampling() const { return rec_.settings(); }
    GraphRecorder& recorder() { return rec_; }
    void set_printer(std::unique_ptr<ChartPrinter> p) { printer_ = std::move(p); }
    // The chart's time-axis label pattern (for tests).
    QString time_format() const;

  public Q_SLOTS:
    // The object was read: refill the six signal selectors from the polled slots.
    void refill_signal_choices();
    // Saved thresholds: selectors 1 and 4 take the new names and scales.
    void reapply_axes();
    // "Тек. график".
    void openFor(int slot = 0);
    void onSelector(int i);
    void dform();
    void onPrint();
    void onExportCsv();

  protected:
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void showEvent(QShowEvent* e) override;

  private:
    // Selectors 1-3 at the top left of the chart, 4-6 at the top right.
    void place_selectors();
    void redraw();
    void apply_layout();
    void remember_geometry();
    void remember_choices();
    void apply_time_axis();
    int graph_count() const;

    Station& st_;
    GraphRecorder& rec_;
    QWidget* centre_on_;
    bool shown_once_ = false;
    bool built_ = false;
    // The choices the settings file held at start: selectors get them back after every object
    // read that leaves them without selection.
    std::array<uint16_t, 6> start_selectors_{};
    std::array<int, 6> chosen_{};  // current selector indexes (-1: none), kept while unbuilt
    int graphs_index_ = 1;
    bool date_ = false, time_ = false, seconds_ = false;
    QSharedPointer<FixedStepDateTimeTicker> time_ticker_;
    std::unique_ptr<ChartPrinter> printer_;
};

}  // namespace kalvor::ui
