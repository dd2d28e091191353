// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/setup/instrument_settings_window.h"

namespace kalvor::ui {

namespace {

// Every such spin box is 73 px wide and tops out at 254. The caller sets the lower bound: 0 for
// the delays, 1 for the archive period, so the period can never be zero.
QSpinBox* spin(QWidget* parent, const char* name, int x, int y, int lo) {
    auto* s = ModelWindow::named(new QSpinBox(parent), name, x, y, 73);
    s->setRange(lo, 254);
    return s;
}

}  // namespace

InstrumentSettingsWindow::InstrumentSettingsWindow(Station& st, StationController& c)
    : ModelWindow(st, c, QStringLiteral("Form4"), QStringLiteral("Настройка прибора"),
                  ModelWindowKind::InstrumentSettings) {
    Label1 = named(new QLabel(this), "Label1", 8, 4, 236);
    Label2 = named(new QLabel(this), "Label2", 8, 20, 236);

    // The label texts are placed inside the panels, and the edits sit at x = 136 to the right of
    // them.
    Panel1 = panel(this, "Panel1", 8, 40, 233, 89, "Токовый выход");
    label(Panel1, "4мА", 80, 27);
    label(Panel1, "20мА", 80, 59);
    Edit1 = named(new QLineEdit(Panel1), "Edit1", 136, 24, 89);
    Edit2 = named(new QLineEdit(Panel1), "Edit2", 136, 56, 89);

    Panel2 = panel(this, "Panel2", 8, 136, 233, 113);
    label(Panel2, "Реле 1", 8, 11);
    label(Panel2, "Реле 2", 8, 43);
    label(Panel2, "Задержка, мин.", 8, 75);
    ComboBox1 = named(new QComboBox(Panel2), "ComboBox1", 80, 8, 65);
    Edit3 = named(new QLineEdit(Panel2), "Edit3", 152, 8, 73);
    ComboBox2 = named(new QComboBox(Panel2), "ComboBox2", 80, 40, 65);
    Edit4 = named(new QLineEdit(Panel2), "Edit4", 152, 40, 73);
    // SpinEdit1 is the common delay of both relays.
    SpinEdit1 = spin(Panel2, "SpinEdit1", 144, 72, 0);

    Panel3 = panel(this, "Panel3", 8, 256, 233, 137, "Дозатор");
    label(Panel3, "Порог", 8, 35);
    label(Panel3, "Коэффициент", 8, 67);
    label(Panel3, "Задержка, мин.", 8, 99);
    ComboBox3 = named(new QComboBox(Panel3), "ComboBox3", 144, 8, 81);
    Edit5 = named(new QLineEdit(Panel3), "Edit5", 144, 32, 81);
    Edit6 = named(new QLineEdit(Panel3), "Edit6", 144, 64, 81);
    SpinEdit2 = spin(Panel3, "SpinEdit2", 144, 96, 0);

    Panel4 = panel(this, "Panel4", 8, 400, 233, 57, "Запись в архив");
    label(Panel4, "Период, мин.", 8, 27);
    SpinEdit3 = spin(Panel4, "SpinEdit3", 152, 24, 1);

    // Sits at the same position (8,136) as Panel2. load decides from inst_panels which of them is
    // visible.
    Panel5 = panel(this, "Panel5", 8, 136, 233, 73, "Приведение pH25");
    ComboBox4 = named(new QComboBox(Panel5), "ComboBox4", 40, 40, 145);
    for (const char* t : kPh25Items) ComboBox4->addItem(QString::fromUtf8(t));

    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(160, 464, 75, 25);
    // The base enables and disables OkButton around a write.
    OkButton = BitBtn1;
    LabelState->setGeometry(8, 494, 236, 48);
    connect(BitBtn1, &QPushButton::clicked, this, &ModelWindow::onOk);
    // Only the doser combo changes what else is enabled. The relay combos change nothing.
    connect(ComboBox3, &QComboBox::currentIndexChanged, this, [this] { enable_doser(); });
    setFixedSize(252, 546);
}

// Panel visibility is set first, from the type. The channel names and doser items are copied into
// members, so store can hand them back to inst_store as they were loaded. The combos are cleared
// and refilled on each opening, so a previous instrument's items do not linger.
void InstrumentSettingsWindow::load() {
    const InstrumentPanels p = inst_panels(type_name());
    Panel2->setVisible(p.relays_doser);
    Panel3->setVisible(p.relays_doser);
    Panel5->setVisible(p.ph25);
    const InstrumentForm f = inst_load(slot_data(), type_name());
    Edit1->setText(q(f.edit1));
    Edit2->setText(q(f.edit2));
    if (p.relays_doser) {
        channels_ = f.channels;
        // Both relay combos list the same channel texts, so combo1 and combo2 index into
        // channels_.
        for (QComboBox* b : {ComboBox1, ComboBox2}) {
            b->clear();
            for (const auto& t : channels_) b->addItem(q(t));
        }
        ComboBox1->setCurrentIndex(f.combo1);
        ComboBox2->setCurrentIndex(f.combo2);
        if (f.edit3) Edit3->setText(q(*f.edit3));
        if (f.edit4) Edit4->setText(q(*f.edit4));
        SpinEdit1->setValue(f.spin1);
        doser_ = f.doser;
        ComboBox3->clear();
        // The doser combo's items come from doser_ in order, so combo3 indexes into doser_.
        for (const auto& d : doser_) ComboBox3->addItem(q(d.text));
        ComboBox3->setCurrentIndex(f.combo3);
        Edit5->setText(q(f.edit5));
        Edit6->setText(q(f.edit6));
        SpinEdit2->setValue(f.spin2);
    }
    // ComboBox4 is touched only on types whose pH25 panel is shown.
    if (p.ph25) ComboBox4->setCurrentIndex(f.combo4);
    // The archive panel is never hidden, so its period is always loaded.
    SpinEdit3->setValue(f.spin3);
    // Called explicitly because setCurrentIndex with an unchanged index emits no signal.
    enable_doser();
}

void InstrumentSettingsWindow::enable_doser() {
    // doser_enabled decides from the selected doser index alone. The threshold, coefficient and
    // delay follow it together.
    const bool on = doser_enabled(ComboBox3->currentIndex());
    for (QWidget* w : std::initializer_list<QWidget*>{Edit5, Edit6, SpinEdit2}) w->setEnabled(on);
}

// The thirteen value controls that are hidden during a read. The names, panels and OK stay
// visible.
std::vector<QWidget*> InstrumentSettingsWindow::values() const {
    return {Edit1,     Edit2,     Edit3,     Edit4,     Edit5,     Edit6,    ComboBox1,
            ComboBox2, ComboBox3, ComboBox4, SpinEdit1, SpinEdit2, SpinEdit3};
}

void InstrumentSettingsWindow::show_values(bool shown) {
    for (QWidget* w : values()) w->setVisible(shown);
}

void InstrumentSettingsWindow::set_names(const QString& name, const QString& type) {
    Label1->setText(name);
    Label2->setText(type);
}

// Every control is read whatever panels are shown. The value, the loaded lists and the type name
// all go to inst_store, which writes into `next` or reports a FieldError.
std::optional<FieldError> InstrumentSettingsWindow::store(Tslot& next) {
    InstrumentForm f;
    f.edit1 = Edit1->text().toStdString();
    f.edit2 = Edit2->text().toStdString();
    f.channels = channels_;
    f.combo1 = ComboBox1->currentIndex();
    f.combo2 = ComboBox2->currentIndex();
    f.edit3 = Edit3->text().toStdString();
    f.edit4 = Edit4->text().toStdString();
    f.spin1 = SpinEdit1->value();
    f.doser = doser_;
    f.combo3 = ComboBox3->currentIndex();
    f.edit5 = Edit5->text().toStdString();
    f.edit6 = Edit6->text().toStdString();
    f.spin2 = SpinEdit2->value();
    f.combo4 = ComboBox4->currentIndex();
    f.spin3 = SpinEdit3->value();
    return inst_store(f, type_name(), next);
}

}  // namespace kalvor::ui
