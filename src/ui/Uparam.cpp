/*
 * Constructs the parameters window, setting only its object name and window title.
 */
#include "ui/Uparam.h"

namespace kalvor::ui {

TFormparam::TFormparam(Station& st) : st_(st) {
    setObjectName(QStringLiteral("Formparam"));
    setWindowTitle(QStringLiteral("Параметры"));
}

}  // namespace kalvor::ui
