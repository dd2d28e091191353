// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The visualisation thresholds of one instrument of any type: each signal's name, the
// thresholds its panel field is coloured against and the scale of its current-graph axis.
// Nothing goes to the instrument; OK saves the object file. Created once and reused.
#include <QLabel>
#include <QPushButton>

#include "ui/setup/service_window.h"

namespace kalvor::ui {

class ThresholdsWindow : public ServiceWindow {
    Q_OBJECT
  public:
    ThresholdsWindow(Station& st, StationController& c, QWidget* centre_on);

    QLabel* Label1 = nullptr;        // instrument name
    QLabel* Label2 = nullptr;        // type name
    QPushButton* BitBtn1 = nullptr;  // "OK"

  public Q_SLOTS:
    // Opening for instrument `slot`: headers, rows and size from the slot.
    void openFor(int slot);
    void onOk();

  protected:
    void on_written(const station::WriteOutcome& o) override;

  Q_SIGNALS:
    // The thresholds of `slot` were saved: the current graph re-applies its axis selections.
    void thresholdsSaved(int slot);
};

}  // namespace kalvor::ui
