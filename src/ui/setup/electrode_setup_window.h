// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Electrode set-up of a PM-310, PM-320 or PM-330: per measuring channel the mode (pH,
// ion-selective, millivolts), the filter and pHi; OK also gives the channel's sensor the name,
// designation, decimals and thresholds of its mode. Channel 2 is offered on the PM-330 only.
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QSpinBox>

#include "ui/setup/model_window.h"

namespace kalvor::ui {

class ElectrodeSetupWindow : public ModelWindow {
    Q_OBJECT
  public:
    ElectrodeSetupWindow(Station& st, StationController& c);

    QLabel* Label1 = nullptr;   // instrument name
    QLabel* Label10 = nullptr;  // type name
    QLabel* Label2 = nullptr;   // "Канал 1"
    QLabel* Label6 = nullptr;   // "Канал 2"
    QFrame* Panel1 = nullptr;
    QFrame* Panel2 = nullptr;
    QComboBox* ComboBox1 = nullptr;  // channel 1 mode
    QSpinBox* SpinEdit1 = nullptr;   // channel 1 filter
    QLineEdit* Edit2 = nullptr;      // channel 1 pHi
    QComboBox* ComboBox2 = nullptr;  // channel 2 mode
    QSpinBox* SpinEdit2 = nullptr;   // channel 2 filter
    QLineEdit* Edit1 = nullptr;      // channel 2 pHi
    QPushButton* Button1 = nullptr;  // "OK"

  protected:
    void load() override;
    void show_values(bool shown) override;
    void set_names(const QString& name, const QString& type) override;
    std::optional<FieldError> store(Tslot& next) override;

  private:
    void enable();
};

}  // namespace kalvor::ui
