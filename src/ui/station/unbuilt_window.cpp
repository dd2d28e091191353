/*
 * Gives a placeholder window its object name and caption. When it is opened for an instrument
 * slot, it records that slot and then tells the operator through the station's prompts that the
 * named window is unavailable.
 */
#include "ui/station/unbuilt_window.h"

#include "ui/station/prompts.h"
#include "ui/station/station.h"

namespace kalvor::ui {

UnbuiltWindow::UnbuiltWindow(Station& st, const QString& name, const QString& title,
                             const QString& what)
    : st_(st), what_(what) {
    setObjectName(name);
    setWindowTitle(title);
}

void UnbuiltWindow::openFor(int s) {
    slot = s;
    st_.prompts().message(
        QStringLiteral("Окно «%1» пока недоступно в этой версии программы.").arg(what_));
}

}  // namespace kalvor::ui
