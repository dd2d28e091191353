// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/setup/calibration_table.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <utility>

#include "ui/setup/calibration_table2.h"
#include "ui/station/controller.h"
#include "ui/station/instrument_writer.h"
#include "ui/station/prompts.h"
#include "ui/station/station.h"
#include "ui/station/window_frame.h"

namespace kalvor::ui {

namespace {

// Creates a named button at a fixed place, as the hand-placed layout of the window requires.
QPushButton* button(QWidget* parent, const char* name, const QString& text, QRect r) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(r);
    return b;
}

QLabel* label(QWidget* parent, const char* name, const QString& text, QPoint at) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->move(at);
    return l;
}

}  // namespace

// Window number 1. The writer is a child of the window, so it lives as long as the window does.
CalibrationTable::CalibrationTable(Station& st, StationController& c)
    : CalibrationPane(st, 1), writer_(new InstrumentWriter(st, c, this)) {
    setObjectName(QStringLiteral("Formclb1"));
    setWindowTitle(QStringLiteral("Калибровка:"));
    setFixedSize(327, 374);
    // Row header 30 pixels wide, then the reference, code, calculated and deviation columns at
    // their least widths.
    place({QRect(8, 8, 129, 21),
           QRect(152, 8, 57, 21),
           QRect(216, 16, 0, 0),
           QRect(248, 8, 57, 21),
           QRect(8, 72, 297, 153),
           QRect(8, 272, 209, 81),
           {30, 64, 65, 64, 65},
           QStringLiteral("Код:   ")});
    BitBtn4 = button(this, "BitBtn4", QStringLiteral("в таб."), QRect(248, 40, 57, 25));
    label(this, "Label2", QStringLiteral("Таблица калибровки             "), QPoint(24, 48));
    label(this, "Label3", QStringLiteral("Коэффициенты        "), QPoint(8, 244));
    BitBtn5 = button(this, "BitBtn5", QStringLiteral("Расчет"), QRect(128, 240, 89, 25));
    Edit5 = new QLineEdit(this);
    Edit5->setObjectName(QStringLiteral("Edit5"));
    Edit5->setGeometry(240, 240, 73, 21);
    BitBtn10 = button(this, "BitBtn10", QStringLiteral("Корр. А0"), QRect(240, 272, 75, 25));
    BitBtn6 = button(this, "BitBtn6", QStringLiteral("OK"), QRect(232, 312, 89, 41));
    // The narrow ">" button at the right edge opens table 2 next to this window.
    BitBtn1 = button(this, "BitBtn1", QStringLiteral(">"), QRect(312, 16, 9, 209));

    connect(BitBtn4, &QPushButton::clicked, this, &CalibrationTable::onTakeCode);
    connect(BitBtn5, &QPushButton::clicked, this, &CalibrationTable::onCalculate);
    connect(BitBtn10, &QPushButton::clicked, this, &CalibrationTable::onCorrectA0);
    connect(BitBtn6, &QPushButton::clicked, this, &CalibrationTable::onOk);
    connect(BitBtn1, &QPushButton::clicked, this, &CalibrationTable::onOpenSecond);
}

// Once the operator closes table 2, ">" is enabled again, so table 2 can be reopened.
void CalibrationTable::set_partner(CalibrationTable2* w2) {
    w2_ = w2;
    connect(w2_, &CalibrationTable2::closedByOperator, this, [this] { BitBtn1->setEnabled(true); });
}

// Table 2 takes part in the buttons only while it is shown with a channel selected; otherwise each
// button acts on this table alone.
CalibrationPane* CalibrationTable::second() const {
    return w2_ && w2_->active() ? w2_ : nullptr;
}

void CalibrationTable::openFor(int s) {
    // Table 2 shows a channel of the instrument table 1 is open for; the engine reads the
    // codes of that one instrument only.
    if (w2_ && w2_->isVisible() && s != slot) w2_->hide();
    slot = s;
    // ">" stays disabled while table 2 is already shown for this instrument.
    BitBtn1->setEnabled(!(w2_ && w2_->isVisible()));
    // The code column of row 1 becomes current, where the first "в таб." puts its code.
    set_current_cell(2, 1);
    if (s >= 1 && s <= kSlots)
        setWindowTitle(QString::fromStdString(clb_caption(st_.model.slots[s])));
    // The window is centred only when it is not yet shown; an open window keeps its place when
    // reopened for another instrument.
    if (!isVisible() && centre_on_) {
        const QRect m = outer_geometry(centre_on_);
        move(m.center() - QPoint(width() / 2, height() / 2));
    }
    Q_EMIT instrumentChosen(s);
    show();
    raise();
    // fill runs after show, so the watch it reports counts the window as shown and names the newly
    // selected channel.
    fill(0);
}

void CalibrationTable::onTakeCode() {
    const int r = current_row();
    take_code(r);
    // Both tables take the code into the same row number.
    if (CalibrationPane* w2 = second()) w2->take_code(r);
}

void CalibrationTable::onCalculate() {
    // An error in this table leaves table 2 untouched.
    if (!calculate()) return;
    if (CalibrationPane* w2 = second()) w2->calculate();
}

void CalibrationTable::onCorrectA0() {
    if (!correct_a0(Edit5->text())) return;
    // Both tables are corrected with the same true value; if this table's text is invalid, table 2
    // is left as it was.
    if (CalibrationPane* w2 = second()) w2->correct_a0(Edit5->text());
}

void CalibrationTable::onOk() {
    if (selection() < 0 || slot < 1 || slot > kSlots) {
        st_.prompts().message(QStringLiteral("У прибора нет канала для калибровки."));
        return;
    }
    CalibrationPane* w2 = second();
    // The shown points go into the slot and the object file before anything can fail. Only the
    // file is written: nothing else of the object changed, so nothing is laid out again, and
    // nothing goes to the instrument. When the file cannot be written the slot keeps the
    // points it had (the window still shows the new ones) and OK goes no further.
    Tslot& held = st_.model.slots[slot];
    const Tslot before_points = held;
    // With the selection unchanged, selection_change only stores the shown points into the slot,
    // because prev_ equals the selection.
    selection_change();
    if (w2) w2->selection_change();
    station::WriteRequest save;
    save.slot = slot;
    // std::exchange moves the slot with the new points into the request and puts the earlier copy
    // back into the model.
    save.next = std::exchange(held, before_points);
    save.read_back = false;
    const auto saved = writer_->write(std::move(save));
    if (!saved || !saved->saved()) {
        if (saved) Q_EMIT status(QString::fromStdString(saved->text));
        return;
    }

    // The coefficients are checked after the save, so an invalid coefficient stops OK with the
    // points already saved.
    const auto c1 = coefficients();
    if (!c1) return;
    std::optional<ClbCoefs> c2;
    if (w2) {
        c2 = w2->coefficients();
        if (!c2) return;
    }
    Tslot& s = st_.model.slots[slot];
    // The symbols are indexed 1-based, hence selection() + 1; table 2's line follows only when it
    // takes part.
    std::vector<ClbDbEntry> lines = {{s.ssym[selection() + 1], *c1}};
    if (w2) lines.push_back({s.ssym[w2->selection() + 1], *c2});
    QGuiApplication::clipboard()->setText(QString::fromStdString(clb_db_text(lines)));

    // When the operator declines, the clipboard already holds the text and the points stay saved;
    // only the transfer is skipped.
    if (!st_.prompts().confirm(QStringLiteral("Коэффициенты будут перенесены в таблицу настройки")))
        return;
    // The copy taken before the transfer goes out with the signal, so its receiver gets the slot
    // as it was before the coefficients changed.
    const Tslot before = s;
    clb_transfer(s, selection() + 1, *c1);
    if (w2) clb_transfer(s, w2->selection() + 1, *c2);
    Q_EMIT coefficientsTransferred(slot, before);
}

void CalibrationTable::onOpenSecond() {
    if (!w2_) return;
    w2_->slot = slot;
    // Table 2 is placed against the outer right edge of this window, frame included, 10 pixels
    // lower.
    w2_->move(x() + outer_geometry(this).width(), y() + 10);
    BitBtn1->setEnabled(false);
    w2_->zapvtab(slot);
}

void CalibrationTable::closeEvent(QCloseEvent* e) {
    CalibrationPane::closeEvent(e);
    // Closing table 1 also hides table 2, which depends on the instrument table 1 is open for.
    if (w2_) w2_->hide();
}

}  // namespace kalvor::ui
