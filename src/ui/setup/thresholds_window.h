#pragma once
// The visualisation thresholds window of one instrument: each signal's name, display
// thresholds and chart scale. Created in its place in the start-up order; its
// controls come with the window's own work.
#include "ui/station/unbuilt_window.h"

namespace kalvor::ui {

class ThresholdsWindow : public UnbuiltWindow {
    Q_OBJECT
  public:
    explicit ThresholdsWindow(Station& st)
        : UnbuiltWindow(st, QStringLiteral("Formporog"), QStringLiteral("Настройка визуализации"),
                        QStringLiteral("Настройка визуализации")) {}
};

}  // namespace kalvor::ui
