/*
 * Constructs the visualisation thresholds window, setting only its object name and window title.
 */
#include "ui/Uporog.h"

namespace kalvor::ui {

TFormporog::TFormporog(Station& st) : st_(st) {
    setObjectName(QStringLiteral("Formporog"));
    setWindowTitle(QStringLiteral("Настройка визуализации"));
}

}  // namespace kalvor::ui
