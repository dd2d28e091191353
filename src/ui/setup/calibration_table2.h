// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Calibration table 2 ("Канал 2"): a second channel of the instrument of table 1, calibrated at
// the same time. Opened by table 1's ">" and docked to its right; table 1's buttons act on it.
#include "ui/setup/calibration_pane.h"

namespace kalvor::ui {

class CalibrationTable2 : public CalibrationPane {
    Q_OBJECT
  public:
    explicit CalibrationTable2(Station& st);

    // zapvtab: shows the window for `slot` with the third channel selected (none when the
    // instrument has fewer) and that channel's points loaded.
    void zapvtab(int slot);

  public Q_SLOTS:
    // Asks for table 1 to open for `slot` and to open this one beside it.
    void openFor(int slot);

  Q_SIGNALS:
    void openRequested(int slot);
    // The operator closed the window.
    void closedByOperator();

  protected:
    void closeEvent(QCloseEvent* e) override;
};

}  // namespace kalvor::ui
