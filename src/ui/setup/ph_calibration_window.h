// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// pH and temperature calibration of a PM-310, PM-320 or PM-330: per pH channel pHi, Ei and
// the relative slope Ks set directly, and a one-point correction of the channel's temperature.
// Channel 2 is offered on the PM-330 while it is on.
#include <QFrame>
#include <QLineEdit>

#include "model/ph_calibration.h"
#include "ui/setup/model_window.h"

namespace kalvor::ui {

class PhCalibrationWindow : public ModelWindow {
    Q_OBJECT
  public:
    PhCalibrationWindow(Station& st, StationController& c);

    QLabel* Label1 = nullptr;  // instrument name
    QLabel* Label2 = nullptr;  // type name
    QLabel* Label3 = nullptr;  // "Канал  1"
    QLabel* Label4 = nullptr;  // "Канал 2"
    QFrame* Panel1 = nullptr;
    QFrame* Panel2 = nullptr;
    // Channel 1: pHi, Ei, Ks, t; channel 2: Edit5..Edit8 the same.
    QLineEdit* Edit[9] = {};         // Edit[1]..Edit[8]
    QPushButton* BitBtn1 = nullptr;  // "OK"

  protected:
    void load() override;
    void show_values(bool shown) override;
    void set_names(const QString& name, const QString& type) override;
    std::optional<FieldError> store(Tslot& next) override;

  private:
    bool panel2_ = false;
    PhShownReading shown_[2];  // the temperature fields as loaded, with their readings
};

}  // namespace kalvor::ui
