/*
 * Constructs the sensor set-up window, setting only its object name and window title.
 */
#include "ui/Umnast.h"

namespace kalvor::ui {

TFormmnast::TFormmnast(Station& st) : st_(st) {
    setObjectName(QStringLiteral("Formmnast"));
    setWindowTitle(QStringLiteral("Настройка датчиков"));
}

}  // namespace kalvor::ui
