// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sensor settings table of one generic instrument: every sensor's name, designation,
// decimals, thresholds, calibration coefficients and filter, read from and written to the
// instrument. Created once at start-up and reused; refreshed by every settings read while
// shown.
#include <QPushButton>

#include "ui/setup/service_window.h"

namespace kalvor::ui {

class SensorSettingsTable : public ServiceWindow {
    Q_OBJECT
  public:
    SensorSettingsTable(Station& st, StationController& c, QWidget* centre_on);

    QPushButton* BitBtn1 = nullptr;  // "Чтение настройки и параметров"
    QPushButton* BitBtn2 = nullptr;  // "Запись и сохранение в файле"

  public Q_SLOTS:
    void openFor(int slot);
    // zapvtab: fill the window from its slot and show it.
    void zapvtab();
    void onRead();
    void onWrite();
};

}  // namespace kalvor::ui
