// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/setup/calibration_table2.h"

#include <QCloseEvent>

namespace kalvor::ui {

// Passes 2 to the pane base, the same number that fill receives in zapvtab. The title "Канал 2"
// and the fixed 315×285 size frame the rectangles handed to place below.
CalibrationTable2::CalibrationTable2(Station& st) : CalibrationPane(st, 2) {
    setObjectName(QStringLiteral("Formclb2"));
    setWindowTitle(QStringLiteral("Канал 2"));
    setFixedSize(315, 285);
    place({QRect(8, 8, 129, 21),
           QRect(144, 8, 65, 21),
           QRect(216, 16, 0, 0),
           QRect(240, 8, 65, 21),
           QRect(8, 40, 297, 153),
           QRect(56, 200, 209, 81),
           {30, 70, 64, 64, 61},
           QStringLiteral("код    ")});
}

// The slot is stored first, so that every later step uses it. The cell is selected and the window
// is shown and raised before fill(2) loads the points.
void CalibrationTable2::zapvtab(int s) {
    slot = s;
    set_current_cell(2, 1);
    show();
    raise();
    fill(2);
}

// Does not show this window itself. It only emits openRequested and leaves the opening of table 1,
// and of this table beside it, to whoever listens.
void CalibrationTable2::openFor(int s) {
    Q_EMIT openRequested(s);
}

// closedByOperator is emitted only after the pane's own close handling has run.
void CalibrationTable2::closeEvent(QCloseEvent* e) {
    CalibrationPane::closeEvent(e);
    Q_EMIT closedByOperator();
}

}  // namespace kalvor::ui
