#pragma once
// Calibration table 2, docked to the right of table 1 while both are shown. Created in its place in
// the start-up order; its controls come with the window's own work.
#include "ui/station/unbuilt_window.h"

namespace kalvor::ui {

class CalibrationTable2 : public UnbuiltWindow {
    Q_OBJECT
  public:
    explicit CalibrationTable2(Station& st)
        : UnbuiltWindow(st, QStringLiteral("Formclb2"), QStringLiteral("Калибровочная таблица 2"),
                        QStringLiteral("Калибровочная таблица")) {}
};

}  // namespace kalvor::ui
