// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The parameters table of one generic instrument: every parameter of its type with the slot's
// value text, the type's comment beside them, read from and written to the instrument.
// Created once at start-up and reused; refreshed by every settings or parameter read while
// shown.
#include <QPlainTextEdit>
#include <QPushButton>

#include "ui/setup/service_window.h"

namespace kalvor::ui {

class ParametersTable : public ServiceWindow {
    Q_OBJECT
  public:
    ParametersTable(Station& st, StationController& c, QWidget* centre_on);

    QPlainTextEdit* Memo1 = nullptr;  // the type's comment lines
    QPushButton* BitBtn1 = nullptr;   // "Чтение параметров"
    QPushButton* BitBtn2 = nullptr;   // "Запись и сохранение в файле"

  public Q_SLOTS:
    void openFor(int slot);
    // zapvtab: fill the window from its slot and show it.
    void zapvtab();
    void onRead();
    void onWrite();
};

}  // namespace kalvor::ui
