/*
 * Constructs the object configuration window, setting only its object name and window title.
 */
#include "ui/Uformobj.h"

namespace kalvor::ui {

TFormobj::TFormobj(Station& st) : st_(st) {
    setObjectName(QStringLiteral("Formobj"));
    setWindowTitle(QStringLiteral("Конфигурация объекта"));
}

}  // namespace kalvor::ui
