/*
 * Constructs calibration table 1's window, setting only its object name and window title.
 */
#include "ui/Uclb1.h"

namespace kalvor::ui {

TFormclb1::TFormclb1(Station& st) : st_(st) {
    setObjectName(QStringLiteral("Formclb1"));
    setWindowTitle(QStringLiteral("Калибровочная таблица"));
}

}  // namespace kalvor::ui
