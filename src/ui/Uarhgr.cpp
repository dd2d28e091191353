/*
 * Constructs the archive chart window, setting only its object name and window title.
 */
#include "ui/Uarhgr.h"

namespace kalvor::ui {

TFormARHGR::TFormARHGR(Station& st) : st_(st) {
    setObjectName(QStringLiteral("FormARHGR"));
    setWindowTitle(QStringLiteral("График архива"));
}

}  // namespace kalvor::ui
