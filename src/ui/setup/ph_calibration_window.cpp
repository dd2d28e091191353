// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/setup/ph_calibration_window.h"

#include "ui/station/controller.h"

namespace kalvor::ui {

namespace {

// One channel's panel: pHi, Ei and Ks on the left, the temperature in its frame on the right.
void channel(QFrame* p, QLineEdit** edits, int first, const char* t_caption) {
    // Each call fills four consecutive Edit entries from `first`: first..first+2 take pHi, Ei and
    // Ks in rows 24 pixels apart (y 8, 32, 56), and first+3 takes the temperature inside its own
    // frame. With first 1 that is Edit[1]..Edit[4], and with first 5 it is Edit[5]..Edit[8].
    const char* captions[3] = {"pHi", "Ei, мВ", "Ks"};
    for (int i = 0; i < 3; ++i) {
        ModelWindow::label(p, captions[i], 8, 11 + 24 * i);
        auto* e = new QLineEdit(p);
        e->setObjectName(QStringLiteral("Edit%1").arg(first + i));
        e->setGeometry(64, 8 + 24 * i, 65, 21);
        edits[first + i] = e;
    }
    QFrame* t = ModelWindow::panel(p, nullptr, 136, 8, 81, 73);
    ModelWindow::label(t, t_caption, 8, 12);
    auto* e = new QLineEdit(t);
    e->setObjectName(QStringLiteral("Edit%1").arg(first + 3));
    e->setGeometry(8, 40, 65, 21);
    edits[first + 3] = e;
}

}  // namespace

PhCalibrationWindow::PhCalibrationWindow(Station& st, StationController& c)
    : ModelWindow(st, c, QStringLiteral("Form5"), QStringLiteral("Калибровка pH и t"),
                  ModelWindowKind::PhCalibration) {
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(16, 8, 210, 16);
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(16, 32, 150, 16);
    Label3 = label(this, "Канал  1", 176, 40);
    Label3->setObjectName(QStringLiteral("Label3"));
    Panel1 = panel(this, "Panel1", 8, 56, 225, 97);
    // Channel 1 takes Edit[1]..Edit[4] and channel 2 takes Edit[5]..Edit[8], which matches the
    // 4*c+i indexing that load and store use.
    channel(Panel1, Edit, 1, "t°C");
    Label4 = label(this, "Канал 2", 176, 160);
    Label4->setObjectName(QStringLiteral("Label4"));
    Panel2 = panel(this, "Panel2", 8, 176, 225, 89);
    channel(Panel2, Edit, 5, "t2°C");
    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(152, 280, 75, 25);
    // The OK button is also handed to the base window as its OkButton.
    OkButton = BitBtn1;
    LabelState->setGeometry(8, 310, 220, 80);
    connect(BitBtn1, &QPushButton::clicked, this, &ModelWindow::onOk);
    setFixedSize(236, 394);
}

void PhCalibrationWindow::load() {
    // The form is built from the slot's data, its type name and the slot's current reading state
    // in the controller.
    const PhCalForm f = phcal_load(slot_data(), type_name(), controller().readings().state(slot));
    for (int c = 0; c < 2; ++c) {
        const PhChannel& ch = f.ch[c];
        Edit[4 * c + 1]->setText(q(ch.phi));
        Edit[4 * c + 2]->setText(q(ch.ei));
        Edit[4 * c + 3]->setText(q(ch.ks));
        Edit[4 * c + 4]->setText(q(ch.t));
        // Only pHi, Ei and Ks follow the channel's enable flag. The temperature field (4*c+4) is
        // never disabled here.
        for (int i = 1; i <= 3; ++i) Edit[4 * c + i]->setEnabled(c == 0 ? f.enabled1 : f.enabled2);
    }
    // The edits carry only texts, so panel2_ and shown_ are kept here and handed back unchanged by
    // store.
    panel2_ = f.panel2;
    for (int c = 0; c < 2; ++c) shown_[c] = f.shown[c];
    Panel2->setVisible(panel2_);
    Label4->setVisible(panel2_);
    // The channel 1 caption follows Panel1's visibility within this window.
    Label3->setVisible(Panel1->isVisibleTo(this));
}

void PhCalibrationWindow::show_values(bool shown) {
    // All eight value fields are shown or hidden together. Edit[0] is never created, so the loop
    // starts at 1.
    for (int i = 1; i <= 8; ++i) Edit[i]->setVisible(shown);
}

void PhCalibrationWindow::set_names(const QString& name, const QString& type) {
    Label1->setText(name);
    Label2->setText(type);
}

std::optional<FieldError> PhCalibrationWindow::store(Tslot& next) {
    PhCalForm f;
    // A fresh form is built from the edit texts alone. For c=1 it reads Edit[5]..Edit[8]. Whether
    // the texts are valid is decided by phcal_store, whose error is returned as the FieldError.
    for (int c = 0; c < 2; ++c)
        f.ch[c] =
            PhChannel{Edit[4 * c + 1]->text().toStdString(), Edit[4 * c + 2]->text().toStdString(),
                      Edit[4 * c + 3]->text().toStdString(), Edit[4 * c + 4]->text().toStdString()};
    f.panel2 = panel2_;
    for (int c = 0; c < 2; ++c) f.shown[c] = shown_[c];
    return phcal_store(f, next);
}

}  // namespace kalvor::ui
