/*
 * Makes the archive window with its name and title; it only keeps the station.
 */
#include "ui/uarhiv.h"

namespace kalvor::ui {

TFormarh::TFormarh(Station& st) : st_(st) {
    setObjectName(QStringLiteral("Formarh"));
    setWindowTitle(QStringLiteral("Архив"));
}

}  // namespace kalvor::ui
