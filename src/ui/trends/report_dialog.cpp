// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/trends/report_dialog.h"

#include <QFormLayout>

#include "archive/archive_history.h"

namespace kalvor::ui {

namespace {
// The first minute of day `d`, as civil_minute counts it from midnight; both ends of the report
// period go through here, so the period is always made of whole days.
int64_t day_start(const QDate& d) {
    return civil_minute(CivilTime{d.year(), d.month(), d.day(), 0, 0, 0});
}
}  // namespace

ReportDialog::ReportDialog(const DeviceModel& m, int slot, const CivilTime& today, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("ReportDialog"));
    setWindowTitle(QStringLiteral("Отчёт"));
    auto* form = new QFormLayout(this);
    Instrument = new QComboBox(this);
    Instrument->setObjectName(QStringLiteral("Instrument"));
    // The loop stops at the object's instrument count or at kSlots, whichever is smaller. Each
    // item carries its 1-based slot number as data, so slot() does not depend on the item's
    // position in the list.
    for (int s = 1; s <= m.obj.kvo && s <= kSlots; ++s) {
        Instrument->addItem(QString::fromStdString(m.slots[s].name.str()), s);
        // When `slot` is not among the listed instruments (for example 0), the combo box keeps the
        // first item, which QComboBox selects when the first item is added to an empty box.
        if (s == slot) Instrument->setCurrentIndex(Instrument->count() - 1);
    }
    const QDate last(today.year, today.month, today.day);
    // The period is 30 days counting today: for today 16.12.2026, From is 17.11.2026 and To is
    // 16.12.2026.
    From = new QDateEdit(last.addDays(-29), this);
    From->setObjectName(QStringLiteral("From"));
    To = new QDateEdit(last, this);
    To->setObjectName(QStringLiteral("To"));
    for (QDateEdit* e : {From, To}) {
        e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        e->setCalendarPopup(true);
    }
    form->addRow(QStringLiteral("Прибор"), Instrument);
    form->addRow(QStringLiteral("С"), From);
    form->addRow(QStringLiteral("По"), To);
    ToPdf = new QRadioButton(QStringLiteral("Сохранить в PDF…"), this);
    ToPdf->setObjectName(QStringLiteral("ToPdf"));
    ToPdf->setChecked(true);
    ToPrinter = new QRadioButton(QStringLiteral("Напечатать…"), this);
    ToPrinter->setObjectName(QStringLiteral("ToPrinter"));
    form->addRow(ToPdf);
    form->addRow(ToPrinter);
    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(Buttons);
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

int ReportDialog::slot() const {
    // The index is -1 only when the list is empty (the object has no instruments), and then the
    // slot is 0.
    return Instrument->currentIndex() < 0 ? 0 : Instrument->currentData().toInt();
}

int64_t ReportDialog::from_minute() const {
    return day_start(From->date());
}

int64_t ReportDialog::to_minute() const {
    // The end is exclusive, so it is the start of the day after To. For To = 16.12.2026 the end is
    // the start of 17.12.2026, which keeps the minutes of 16.12 up to 23:59 in the period.
    return day_start(To->date().addDays(1));
}

}  // namespace kalvor::ui
