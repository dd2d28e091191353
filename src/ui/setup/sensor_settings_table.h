#pragma once
// The sensor settings table of one instrument: every sensor's settings, read from and written
// to the instrument. Created in its place in the start-up order; its
// controls come with the window's own work.
#include "ui/station/unbuilt_window.h"

namespace kalvor::ui {

class SensorSettingsTable : public UnbuiltWindow {
    Q_OBJECT
  public:
    explicit SensorSettingsTable(Station& st)
        : UnbuiltWindow(st, QStringLiteral("Formmnast"), QStringLiteral("Настройка датчиков"),
                        QStringLiteral("Настройка датчиков")) {}
};

}  // namespace kalvor::ui
