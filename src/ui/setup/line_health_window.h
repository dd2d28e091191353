// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Состояние линии": per instrument, what went over the line since the station started (or
// the counters were reset): polls, answers, damaged and wrong answers, give-ups, repetitions,
// the last good answer and the share of answers over the last minutes, with a verdict. The
// table is refreshed every second while the window is shown.
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>

namespace kalvor::ui {

class Station;
class StationController;

class LineHealthWindow : public QWidget {
    Q_OBJECT
  public:
    LineHealthWindow(Station& st, StationController& c, QWidget* centre_on);

    QTableWidget* HealthGrid = nullptr;
    QLabel* LabelLine = nullptr;         // the port and the connection
    QPushButton* ResetButton = nullptr;  // "Сбросить счётчики"

  public Q_SLOTS:
    // Shows the window (centred over the main window when it was hidden) with instrument
    // `slot`'s row selected (0: none).
    void openFor(int slot);
    // Fills the table from the controller's counters.
    void refresh();
    void onReset();

  protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

  private:
    Station& st_;
    StationController& c_;
    QWidget* centre_on_;
    QTimer timer_;
};

}  // namespace kalvor::ui
