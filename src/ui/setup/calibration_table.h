// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Calibration table 1 of a generic instrument: the points of one channel taken against
// reference standards while its live code streams in, the coefficient fit, the A0 correction,
// and OK, which puts the coefficients on the clipboard as assembler data lines and transfers
// them into the instrument's slot. Its buttons act on table 2 too while that one is shown.
#include "ui/setup/calibration_pane.h"

class QPushButton;

namespace kalvor::ui {

class CalibrationTable2;
class InstrumentWriter;
class StationController;

class CalibrationTable : public CalibrationPane {
    Q_OBJECT
  public:
    CalibrationTable(Station& st, StationController& c);

    // Table 2, which ">" opens and the buttons act on.
    void set_partner(CalibrationTable2* w2);
    // The window the table is centred on when it opens (the main window).
    void set_centre_on(QWidget* w) { centre_on_ = w; }

    QPushButton* BitBtn4 = nullptr;   // "в таб."
    QPushButton* BitBtn5 = nullptr;   // "Расчет"
    QLineEdit* Edit5 = nullptr;       // true value for the A0 correction
    QPushButton* BitBtn10 = nullptr;  // "Корр. А0"
    QPushButton* BitBtn6 = nullptr;   // "OK"
    QPushButton* BitBtn1 = nullptr;   // ">"

  public Q_SLOTS:
    // zapvtab: shows the table for instrument `slot` with its first channel selected.
    void openFor(int slot);
    void onTakeCode();
    void onCalculate();
    void onCorrectA0();
    void onOk();
    void onOpenSecond();

  Q_SIGNALS:
    // The instrument whose codes the engine is to read.
    void instrumentChosen(int slot);
    // Coefficients of `slot` were transferred into the slot; `before` is the slot as it was.
    void coefficientsTransferred(int slot, const kalvor::Tslot& before);

  protected:
    void closeEvent(QCloseEvent* e) override;

  private:
    // Table 2 when it takes part: shown, with a channel selected.
    CalibrationPane* second() const;

    CalibrationTable2* w2_ = nullptr;
    QWidget* centre_on_ = nullptr;
    // OK's points reach the object file through the instrument write (nothing is sent).
    InstrumentWriter* writer_ = nullptr;
};

}  // namespace kalvor::ui
