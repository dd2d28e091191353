// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/setup/thresholds_window.h"

#include "model/threshold_table.h"
#include "ui/station/controller.h"
#include "ui/station/station.h"

namespace kalvor::ui {

namespace {
constexpr int kGridTop = 48;
constexpr int kWidth = 561;
}  // namespace

ThresholdsWindow::ThresholdsWindow(Station& st, StationController& c, QWidget* centre_on)
    : ServiceWindow(st, c, centre_on, QStringLiteral("Formporog")) {
    setWindowTitle(QStringLiteral("Настройка визуализации"));
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(16, 8, 529, 16);
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(16, 24, 529, 16);
    setup_grid({30, 151, 63, 62, 65, 62, 62});
    StringGrid1->move(16, kGridTop);
    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    connect(BitBtn1, &QPushButton::clicked, this, &ThresholdsWindow::onOk);
    setFixedSize(kWidth, 333);
}

void ThresholdsWindow::openFor(int s) {
    if (s < 1 || s > kSlots) return;
    slot = s;
    const Tslot& sl = st_.model.slots[slot];
    Label1->setText(QString::fromStdString(sl.name.str()));
    Label2->setText(QString::fromStdString(st_.model.types[findtip(st_.model, slot)].name));
    const int rows = threshold_table_rows(st_.model, slot);
    show_grid(fill_threshold_table(sl, rows), rows, [](int) { return true; });
    const GridLayout l = grid_layout(rows, kGridTop);
    StringGrid1->resize(529, l.grid_height);
    BitBtn1->setGeometry(280, l.button_top, 65, 25);
    LabelState->setGeometry(16, l.button_top + 30, 529, 26);
    setFixedSize(kWidth, l.window_height);
    say(QString());
    show_centred();
}

void ThresholdsWindow::onOk() {
    if (slot < 1 || slot > kSlots || writing()) return;
    Tslot next = st_.model.slots[slot];
    if (auto err = store_threshold_table(grid_texts(), StringGrid1->rowCount(), next)) {
        // The rows before the refused cell are kept in the slot (not in the file), as the
        // table is read in order.
        st_.model.slots[slot] = next;
        report_cell(*err, kThresholdTableHeaders[err->col]);
        return;
    }
    // The first letter is the Cyrillic О, the second the Latin K.
    status(QStringLiteral("ОK!"));
    // Only the file is written: the thresholds go to no instrument and lay out nothing anew.
    write(0, next, {}, QString());
}

void ThresholdsWindow::on_written(const station::WriteOutcome& o) {
    if (o.end != station::WriteEnd::Saved) {
        say(QString::fromStdString(o.text));
        return;
    }
    Q_EMIT thresholdsSaved(o.slot);
    hide();
}

}  // namespace kalvor::ui
