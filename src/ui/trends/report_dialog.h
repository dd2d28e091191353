// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Отчёт": what a report of the history is to cover and where it goes — the instrument, the
// period as whole days, and a PDF file or a printer queue of the system.
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QRadioButton>
#include <cstdint>

#include "model/device_model.h"
#include "model/inst_clock.h"

namespace kalvor::ui {

class ReportDialog : public QDialog {
    Q_OBJECT
  public:
    // The object's instruments with `slot` chosen; the period is the 30 days up to `today`.
    ReportDialog(const DeviceModel& m, int slot, const CivilTime& today, QWidget* parent);

    QComboBox* Instrument = nullptr;
    QDateEdit* From = nullptr;
    QDateEdit* To = nullptr;
    QRadioButton* ToPdf = nullptr;      // "Сохранить в PDF…"
    QRadioButton* ToPrinter = nullptr;  // "Напечатать…"
    QDialogButtonBox* Buttons = nullptr;

    int slot() const;
    // The period in minutes since 2000-01-01: from the first day's start to the end of the
    // last day (exclusive).
    int64_t from_minute() const;
    int64_t to_minute() const;
    bool to_pdf() const { return ToPdf->isChecked(); }
};

}  // namespace kalvor::ui
