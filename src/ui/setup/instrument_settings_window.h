// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Instrument settings of a PM-310, PM-320 or PM-330: current output range, two relays with a
// common delay, the doser, the archive period and, on the PM-310 in place of relays and doser,
// the pH25 reduction. All of it lives in the slot's parameter texts.
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QSpinBox>
#include <vector>

#include "model/instrument_setup.h"
#include "ui/setup/model_window.h"

namespace kalvor::ui {

class InstrumentSettingsWindow : public ModelWindow {
    Q_OBJECT
  public:
    InstrumentSettingsWindow(Station& st, StationController& c);

    QLabel* Label1 = nullptr;  // instrument name
    QLabel* Label2 = nullptr;  // type name
    QFrame* Panel1 = nullptr;  // current output
    QFrame* Panel2 = nullptr;  // relays
    QFrame* Panel3 = nullptr;  // doser
    QFrame* Panel4 = nullptr;  // archive
    QFrame* Panel5 = nullptr;  // pH25 reduction (PM-310)
    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr, *Edit4 = nullptr,
              *Edit5 = nullptr, *Edit6 = nullptr;
    QComboBox *ComboBox1 = nullptr, *ComboBox2 = nullptr, *ComboBox3 = nullptr,
              *ComboBox4 = nullptr;
    QSpinBox *SpinEdit1 = nullptr, *SpinEdit2 = nullptr, *SpinEdit3 = nullptr;
    QPushButton* BitBtn1 = nullptr;  // "OK"

  protected:
    void load() override;
    void show_values(bool shown) override;
    void set_names(const QString& name, const QString& type) override;
    std::optional<FieldError> store(Tslot& next) override;

  private:
    void enable_doser();
    std::vector<QWidget*> values() const;

    std::vector<std::string> channels_;
    std::vector<DoserItem> doser_;
};

}  // namespace kalvor::ui
