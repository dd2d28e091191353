/*
 * Constructs the current graph window with its object name and title, and defines the four
 * operations the main window calls.
 */
#include "ui/Utekgr.h"

namespace kalvor::ui {

TFormTGR::TFormTGR(Station& st) : st_(st) {
    setObjectName(QStringLiteral("FormTGR"));
    setWindowTitle(QStringLiteral("Текущий график"));
}

void TFormTGR::startup() {}
void TFormTGR::refill_signal_choices() {}
void TFormTGR::Timer3Timer() {}
void TFormTGR::wrtekgr() {}

}  // namespace kalvor::ui
