/*
 * Constructs calibration table 2's window, setting only its object name and its window title.
 */
#include "ui/Uclb2.h"

namespace kalvor::ui {

TFormclb2::TFormclb2(Station& st) : st_(st) {
    setObjectName(QStringLiteral("Formclb2"));
    setWindowTitle(QStringLiteral("Калибровочная таблица 2"));
}

}  // namespace kalvor::ui
