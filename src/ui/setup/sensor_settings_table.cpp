// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/setup/sensor_settings_table.h"

#include "comm/instrument_cmds.h"
#include "model/sensor_table.h"
#include "ui/station/controller.h"
#include "ui/station/station.h"

namespace kalvor::ui {

namespace {
// This is the grid's top edge. grid_layout derives the button row and the window height from it
// and the row count.
constexpr int kGridTop = 8;
constexpr int kWidth = 722;
}  // namespace

SensorSettingsTable::SensorSettingsTable(Station& st, StationController& c, QWidget* centre_on)
    : ServiceWindow(st, c, centre_on, QStringLiteral("Formmnast")) {
    setWindowTitle(QStringLiteral("Настройка:"));
    // There are eleven columns at their designed widths, which are also their least widths when
    // show_grid fits them.
    setup_grid({30, 127, 72, 36, 57, 56, 53, 56, 55, 87, 38});
    StringGrid1->move(8, kGridTop);
    BitBtn1 = new QPushButton(QStringLiteral("Чтение настройки и параметров"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(QStringLiteral("Запись и сохранение в файле"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    connect(BitBtn1, &QPushButton::clicked, this, &SensorSettingsTable::onRead);
    connect(BitBtn2, &QPushButton::clicked, this, &SensorSettingsTable::onWrite);
    // The slot number sent is ignored, so a settings read for any slot refreshes the table while
    // it is shown.
    connect(&c, &StationController::settingsReceived, this, [this](int) {
        if (isVisible()) zapvtab();
    });
    // Before any slot is opened, the grid shows only the header row, built from an empty slot.
    show_grid(fill_sensor_table(Tslot{}), 1, [](int) { return true; });
    setFixedSize(kWidth, 289);
}

void SensorSettingsTable::openFor(int s) {
    slot = s;
    // The previous command's outcome text is cleared before the table is refilled.
    say(QString());
    zapvtab();
}

void SensorSettingsTable::zapvtab() {
    // Slot 0 (never opened) or any number outside 1..kSlots leaves the window as it is.
    if (slot < 1 || slot > kSlots) return;
    const Tslot& sl = st_.model.slots[slot];
    setWindowTitle(QString::fromStdString(caption_text("Настройка: ", sl.name.str(), 25)));
    // The row count includes the header row, as show_grid counts it. It sets the grid height, the
    // button row and the window height, so the window grows with the number of sensors.
    const int rows = sensor_table_rows(st_.model, slot);
    const GridLayout l = grid_layout(rows, kGridTop);
    StringGrid1->resize(705, l.grid_height);
    BitBtn1->setGeometry(32, l.button_top, 241, 25);
    BitBtn2->setGeometry(440, l.button_top, 241, 25);
    LabelState->setGeometry(8, l.button_top + 30, 705, 26);
    setFixedSize(kWidth, l.window_height);
    show_grid(fill_sensor_table(sl), rows, [](int) { return true; });
    show_centred();
}

void SensorSettingsTable::onRead() {
    // Without a connection nothing is posted. The refusal is told both in the main status line and
    // in the window.
    if (!c_.connected()) {
        status(QStringLiteral("Соединение не установлено"));
        say(QStringLiteral("Соединение не установлено"));
        return;
    }
    // post starts the window's watch before posting, so the read's outcome later reaches
    // LabelState.
    post(kCmdSettingsRead);
    say(QStringLiteral("Прибор %1: чтение настройки…").arg(slot));
}

void SensorSettingsTable::onWrite() {
    if (slot < 1 || slot > kSlots) return;
    // A second click while a write still awaits the instrument's answer is ignored.
    if (writing()) return;
    const TextGrid g = grid_texts();
    // The write works on a copy. The model's slot changes only through the writer, and only once
    // the write goes through.
    Tslot next = st_.model.slots[slot];
    // On a refused entry, that cell becomes current and the message names the column by its
    // header.
    if (auto err = store_sensor_table(g, StringGrid1->rowCount(), next)) {
        report_cell(*err, kSensorTableHeaders[err->col]);
        return;
    }
    // No parameter block is sent. Because the command is nonzero, the writer also reads the
    // settings back.
    write(kCmdConfigWrite, next, {}, QStringLiteral("запись настройки"));
}

}  // namespace kalvor::ui
