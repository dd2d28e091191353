// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/setup/electrode_setup_window.h"

#include <QFontMetrics>
#include <algorithm>

#include "model/electrode_setup.h"

namespace kalvor::ui {

// Builds two channel panels with the same layout: a mode combo, a filter spin box limited to 0–15,
// and a pHi edit. The names cross over: Edit2 holds channel 1's pHi and Edit1 holds channel 2's.
// The object names matter because onOk finds the control to focus by the name that store reports.
ElectrodeSetupWindow::ElectrodeSetupWindow(Station& st, StationController& c)
    : ModelWindow(st, c, QStringLiteral("Form3"), QStringLiteral("Уст. электродов"),
                  ModelWindowKind::ElectrodeSetup) {
    Label1 = named(new QLabel(this), "Label1", 24, 8, 170);
    Label10 = named(new QLabel(this), "Label10", 24, 32, 100);
    // label() gives no object name, so it is set here. The same happens for Label6.
    Label2 = label(this, "Канал 1", 136, 40);
    Label2->setObjectName(QStringLiteral("Label2"));
    Panel1 = panel(this, "Panel1", 16, 56, 177, 113);
    label(Panel1, "Режим", 8, 19);
    label(Panel1, "Фильтр", 8, 43);
    label(Panel1, "pHi", 8, 75);
    ComboBox1 = named(new QComboBox(Panel1), "ComboBox1", 96, 16, 73);
    // The combo index is stored as the mode number as it is (see store), so the order of
    // kElecModes1 is the order of the modes.
    for (const char* m : kElecModes1) ComboBox1->addItem(QString::fromUtf8(m));
    SpinEdit1 = named(new QSpinBox(Panel1), "SpinEdit1", 96, 40, 73);
    SpinEdit1->setRange(0, 15);
    Edit2 = named(new QLineEdit(Panel1), "Edit2", 96, 72, 73);
    Label6 = label(this, "Канал 2", 136, 168);
    Label6->setObjectName(QStringLiteral("Label6"));
    Panel2 = panel(this, "Panel2", 16, 184, 177, 105);
    label(Panel2, "Режим", 8, 19);
    label(Panel2, "Фильтр", 8, 43);
    label(Panel2, "pHi", 8, 75);
    ComboBox2 = named(new QComboBox(Panel2), "ComboBox2", 96, 16, 73);
    for (const char* m : kElecModes2) ComboBox2->addItem(QString::fromUtf8(m));
    SpinEdit2 = named(new QSpinBox(Panel2), "SpinEdit2", 96, 40, 73);
    SpinEdit2->setRange(0, 15);
    Edit1 = named(new QLineEdit(Panel2), "Edit1", 96, 72, 73);
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(72, 304, 75, 25);
    // The base enables and disables OkButton around a write.
    OkButton = Button1;
    // LabelState is created by the base. Here it is placed under OK, across the window's width.
    LabelState->setGeometry(8, 334, 192, 48);
    connect(Button1, &QPushButton::clicked, this, &ModelWindow::onOk);
    // Changing either mode recomputes which inputs take entries.
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { enable(); });
    connect(ComboBox2, &QComboBox::currentIndexChanged, this, [this] { enable(); });
    // The designed width is the least: window managers draw the caption in bold between the
    // window icon and three buttons, and "Уст. электродов" needs more than 208 pixels for that.
    QFont bold = font();
    bold.setBold(true);
    // Example: a bold caption of 100 px gives max(208, 230) = 230 px of width. A caption of 70 px
    // keeps the width at 208.
    const int caption = QFontMetrics(bold).horizontalAdvance(windowTitle());
    setFixedSize(std::max(208, caption + 130), 386);
}

// Fills the controls from the slot's texts through elec_load. setCurrentIndex emits no signal when
// the index does not change, so enable() is called explicitly at the end.
void ElectrodeSetupWindow::load() {
    const ElectrodeForm f = elec_load(slot_data());
    ComboBox1->setCurrentIndex(f.mode1);
    Edit2->setText(QString::fromStdString(f.phi1));
    SpinEdit1->setValue(f.flt1);
    ComboBox2->setCurrentIndex(f.mode2);
    Edit1->setText(QString::fromStdString(f.phi2));
    SpinEdit2->setValue(f.flt2);
    // Channel 2 is shown only when the type name is exactly "PM-330". Its values are still loaded,
    // and store still reads them, while the panel is hidden.
    const bool two = type_name() == "PM-330";
    Panel2->setVisible(two);
    Label6->setVisible(two);
    enable();
}

// elec_enabling decides from both modes together. SpinEdit1 and the two combos are never disabled
// here.
void ElectrodeSetupWindow::enable() {
    const ElectrodeEnabling e = elec_enabling(ComboBox1->currentIndex(), ComboBox2->currentIndex());
    Edit2->setEnabled(e.edit2);
    Edit1->setEnabled(e.edit1);
    SpinEdit2->setEnabled(e.spin2);
}

// The base passes false while a read is pending. Only the six value inputs are hidden; the labels
// and panels stay.
void ElectrodeSetupWindow::show_values(bool shown) {
    for (QWidget* w :
         std::initializer_list<QWidget*>{ComboBox1, ComboBox2, SpinEdit1, SpinEdit2, Edit1, Edit2})
        w->setVisible(shown);
}

void ElectrodeSetupWindow::set_names(const QString& name, const QString& type) {
    Label1->setText(name);
    Label10->setText(type);
}

// Builds the form from whatever the controls hold, channel 2 included even when it is hidden.
// elec_store checks the form and writes into `next`, a copy that onOk transfers only if no
// FieldError comes back.
std::optional<FieldError> ElectrodeSetupWindow::store(Tslot& next) {
    ElectrodeForm f;
    f.mode1 = ComboBox1->currentIndex();
    f.phi1 = Edit2->text().toStdString();
    f.flt1 = SpinEdit1->value();
    f.mode2 = ComboBox2->currentIndex();
    f.phi2 = Edit1->text().toStdString();
    f.flt2 = SpinEdit2->value();
    return elec_store(f, next);
}

}  // namespace kalvor::ui
