// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/setup/parameters_table.h"

#include "comm/instrument_cmds.h"
#include "model/param_table.h"
#include "ui/station/controller.h"
#include "ui/station/station.h"

namespace kalvor::ui {

ParametersTable::ParametersTable(Station& st, StationController& c, QWidget* centre_on)
    : ServiceWindow(st, c, centre_on, QStringLiteral("Formparam")) {
    setWindowTitle(QStringLiteral("Параметры:"));
    setup_grid({300, 112});
    StringGrid1->setGeometry(8, 8, 433, 241);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setGeometry(8, 256, 433, 153);
    Memo1->setStyleSheet(QStringLiteral("QPlainTextEdit { background: gray; color: white; }"));
    BitBtn1 = new QPushButton(QStringLiteral("Чтение параметров"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(8, 424, 209, 25);
    BitBtn2 = new QPushButton(QStringLiteral("Запись и сохранение в файле"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(232, 424, 209, 25);
    // Below the designed buttons: what became of the last read or write.
    LabelState->setGeometry(8, 452, 433, 36);
    setFixedSize(448, 490);
    connect(BitBtn1, &QPushButton::clicked, this, &ParametersTable::onRead);
    connect(BitBtn2, &QPushButton::clicked, this, &ParametersTable::onWrite);
    // The signals' int argument is ignored; the table is refilled only while the window is
    // visible, so replies arriving while it is hidden change nothing.
    auto refresh = [this](int) {
        if (isVisible()) zapvtab();
    };
    connect(&c, &StationController::settingsReceived, this, refresh);
    connect(&c, &StationController::paramsReceived, this, refresh);
    // Until openFor names a slot the grid shows one row built from a default type and slot; the
    // column predicate passes every column here, but only column 1 in zapvtab.
    show_grid(fill_param_table(Ttip{}, Tslot{}, 1), 1, [](int) { return true; });
}

void ParametersTable::openFor(int s) {
    slot = s;
    say(QString());
    zapvtab();
}

void ParametersTable::zapvtab() {
    // Slots outside 1..kSlots, including 0 before openFor, leave the window as it was.
    if (slot < 1 || slot > kSlots) return;
    const Tslot& sl = st_.model.slots[slot];
    const Ttip& t = st_.model.types[numtip(st_.model, slot)];
    setWindowTitle(QString::fromStdString(caption_text("Параметры: ", sl.name.str(), 25)));
    const int rows = param_table_rows(st_.model, slot);
    show_grid(fill_param_table(t, sl, rows), rows, [](int col) { return col == 1; });
    Memo1->clear();
    // The type's comments are numbered from 1; at most kComments are listed, even when ncom is
    // larger.
    for (int k = 1; k <= t.ncom && k <= kComments; ++k)
        Memo1->appendPlainText(QString::fromStdString(t.com[k].str()));
    show_centred();
}

void ParametersTable::onRead() {
    // Without a connection nothing is posted and the reason is shown both in the window and on the
    // status line.
    if (!c_.connected()) {
        status(QStringLiteral("Соединение не установлено"));
        say(QStringLiteral("Соединение не установлено"));
        return;
    }
    // The reply comes back through paramsReceived, which refills the table through zapvtab.
    post(kCmdParamRead);
    say(QStringLiteral("Прибор %1: чтение параметров…").arg(slot));
}

void ParametersTable::onWrite() {
    if (slot < 1 || slot > kSlots) return;
    // A write still on its way ignores further clicks.
    if (writing()) return;
    const Ttip& t = st_.model.types[numtip(st_.model, slot)];
    std::vector<uint8_t> block;
    // The entries are stored into a copy of the slot along with the byte block to send; the
    // model's slot is not touched here.
    Tslot next = st_.model.slots[slot];
    if (auto err = store_param_table(t, grid_texts(), StringGrid1->rowCount(), next, block)) {
        // The first refused entry is reported by its cell, named with column 1's header.
        report_cell(*err, kParamTableHeaders[1]);
        return;
    }
    write(kCmdParamWrite, next, std::move(block), QStringLiteral("запись параметров"));
}

}  // namespace kalvor::ui
