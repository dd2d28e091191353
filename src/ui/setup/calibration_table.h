#pragma once
// Calibration table 1 of one instrument: calibration points of a channel and the coefficient
// fit. Created in its place in the start-up order; its
// controls come with the window's own work.
#include "ui/station/unbuilt_window.h"

namespace kalvor::ui {

class CalibrationTable : public UnbuiltWindow {
    Q_OBJECT
  public:
    explicit CalibrationTable(Station& st)
        : UnbuiltWindow(st, QStringLiteral("Formclb1"), QStringLiteral("Калибровочная таблица"),
                        QStringLiteral("Калибровочная таблица")) {}
};

}  // namespace kalvor::ui
