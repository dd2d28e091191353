// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/setup/types_master.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "model/object_form.h"
#include "model/types_file.h"
#include "ui/setup/grid_view.h"
#include "ui/station/prompts.h"
#include "ui/station/station.h"

namespace kalvor::ui {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Creates a named spin box limited to lo..hi. QSpinBox clamps any value outside that range.
QSpinBox* spin(QWidget* parent, const char* name, int lo, int hi) {
    auto* s = new QSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(lo, hi);
    return s;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// The same file-dialog filter is used for both choosing and saving a types file.
const char* const kTypesFilter = "Файлы типов устройств (*.tp)";

}  // namespace

// The page starts from a blank type form and stays hidden until set_access(true) is called.
TypesMaster::TypesMaster(Station& st, QWidget* parent) : QWidget(parent), st_(st) {
    setObjectName(QStringLiteral("TabSheet3"));
    form_ = blank_type_form();
    contents = new QWidget(this);
    contents->setObjectName(QStringLiteral("MasterContents"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(contents);

    Edit1 = new QLineEdit(contents);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    // SpinEdit3 picks the type shown on the page, and SpinEdit2 holds how many types there are.
    // Both range over 1..kUsedTypes.
    SpinEdit3 = spin(contents, "SpinEdit3", 1, kUsedTypes);
    SpinEdit2 = spin(contents, "SpinEdit2", 1, kUsedTypes);
    BitBtn2 = button(contents, "BitBtn2", QStringLiteral("Copy"));
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Тип"), contents));
    top->addWidget(Edit1, 1);
    top->addWidget(new QLabel(QStringLiteral("№"), contents));
    top->addWidget(SpinEdit3);
    top->addWidget(new QLabel(QStringLiteral("Кол-во"), contents));
    top->addWidget(SpinEdit2);
    top->addWidget(BitBtn2);

    PageControl2 = new QTabWidget(contents);
    PageControl2->setObjectName(QStringLiteral("PageControl2"));
    auto* general = new QWidget;
    SpinEdit4 = spin(general, "SpinEdit4", 1, kSensors);
    // The number of discrete signals may be zero. Sensors, visualisation and parameters need at
    // least one each.
    SpinEdit7 = spin(general, "SpinEdit7", 0, kDiscretes);
    SpinEdit5 = spin(general, "SpinEdit5", 1, kVisual);
    // A type record keeps 30 parameters; a larger count could not be stored.
    SpinEdit6 = spin(general, "SpinEdit6", 1, kParams);
    Memo1 = new QPlainTextEdit(general);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    auto* gl = new QGridLayout(general);
    gl->addWidget(new QLabel(QStringLiteral("Кол-во датчиков"), general), 0, 0);
    gl->addWidget(SpinEdit4, 0, 1);
    gl->addWidget(new QLabel(QStringLiteral("Кол-во  дискр."), general), 0, 2);
    gl->addWidget(SpinEdit7, 0, 3);
    gl->addWidget(new QLabel(QStringLiteral("Визуализация"), general), 1, 0);
    gl->addWidget(SpinEdit5, 1, 1);
    gl->addWidget(new QLabel(QStringLiteral("Кол-во параметров"), general), 1, 2);
    gl->addWidget(SpinEdit6, 1, 3);
    gl->addWidget(new QLabel(QStringLiteral("Комментарий"), general), 2, 0, 1, 4);
    gl->addWidget(Memo1, 3, 0, 1, 4);
    PageControl2->addTab(general, QStringLiteral("Общие"));

    std::vector<int> sens_widths{24, 110, 60};
    // The first three sensor columns have their own widths. After that, columns 3 and 10 are 44
    // pixels wide and every other column up to kSensCols is 62.
    for (int c = 3; c <= kSensCols; ++c) sens_widths.push_back(c == 3 || c == 10 ? 44 : 62);
    StringGrid2 = make_grid(nullptr, "StringGrid2", sens_widths);
    PageControl2->addTab(StringGrid2, QStringLiteral("Датчики"));
    StringGrid3 = make_grid(nullptr, "StringGrid3", {24, 250, 70, 80});
    // A right click on the parameters grid offers the kParamTypes names. The one chosen is written
    // into column 2 of the current row.
    StringGrid3->setContextMenuPolicy(Qt::CustomContextMenu);
    PageControl2->addTab(StringGrid3, QStringLiteral("Параметры"));
    StringGrid4 = make_grid(nullptr, "StringGrid4", {24, 380});
    PageControl2->addTab(StringGrid4, QStringLiteral("Дискрет.сигналы"));

    Edit3 = new QLineEdit(contents);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    Edit3->setReadOnly(true);
    BitBtn4 = button(contents, "BitBtn4", QStringLiteral("Обзор"));
    BitBtn7 = button(contents, "BitBtn7", QStringLiteral("НЗАП"));
    BitBtn7->setToolTip(QStringLiteral("Запись начальных данных в тек.позицию"));
    BitBtn5 = button(contents, "BitBtn5", QStringLiteral("Clear"));
    BitBtn6 = button(contents, "BitBtn6", QStringLiteral("Save"));
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Edit3, 1);
    bottom->addWidget(BitBtn4);
    bottom->addWidget(BitBtn7);
    bottom->addWidget(BitBtn5);
    bottom->addWidget(BitBtn6);

    auto* l = new QVBoxLayout(contents);
    l->addLayout(top);
    l->addWidget(PageControl2, 1);
    l->addLayout(bottom);

    auto* popup = new QMenu(this);
    popup->setObjectName(QStringLiteral("PopupMenu2"));
    for (const char* t : kParamTypes) {
        const QString type = QString::fromLatin1(t);
        popup->addAction(type, this, [this, type] { setParamType(type); });
    }
    connect(StringGrid3, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint& p) { popup->popup(StringGrid3->mapToGlobal(p)); });
    // Changing the number stores the page and loads another type. The sensor, parameter and
    // discrete counts redraw the grids. SpinEdit2 and SpinEdit5 are not connected, because they
    // change no grid.
    connect(SpinEdit3, &QSpinBox::valueChanged, this, &TypesMaster::onNumberChanged);
    for (QSpinBox* s : {SpinEdit4, SpinEdit6, SpinEdit7})
        connect(s, &QSpinBox::valueChanged, this, &TypesMaster::onCountsChanged);
    connect(BitBtn2, &QPushButton::clicked, this, &TypesMaster::onCopy);
    connect(BitBtn5, &QPushButton::clicked, this, &TypesMaster::onClear);
    connect(BitBtn6, &QPushButton::clicked, this, &TypesMaster::onSave);
    connect(BitBtn4, &QPushButton::clicked, this, &TypesMaster::onChooseFile);
    connect(BitBtn7, &QPushButton::clicked, this, &TypesMaster::onInitialData);

    // The page starts closed. set_access(true) is what shows its contents.
    Edit3->setText(q(st_.tipfile));
    show_form();
    set_access(false);
}

void TypesMaster::set_access(bool open) {
    access_ = open;
    contents->setVisible(open);
}

TypeForm TypesMaster::form() {
    // The result starts as a copy of form_, so any field that no widget shows carries over
    // unchanged. The widgets then overwrite the rest.
    TypeForm f = form_;
    f.name = Edit1->text().toStdString();
    f.number = SpinEdit3->value();
    f.count = SpinEdit2->value();
    f.nsens = SpinEdit4->value();
    f.nvis = SpinEdit5->value();
    f.npar = SpinEdit6->value();
    f.ndis = SpinEdit7->value();
    read_grid(StringGrid2, f.sens);
    read_grid(StringGrid3, f.par);
    read_grid(StringGrid4, f.dis);
    // An empty memo gives no comment lines rather than one empty line, because splitting an empty
    // text would yield one empty string.
    f.comment.clear();
    const QString memo = Memo1->toPlainText();
    if (!memo.isEmpty())
        for (const QString& line : memo.split(QLatin1Char('\n')))
            f.comment.push_back(line.toStdString());
    return f;
}

void TypesMaster::show_form() {
    // loading_ makes the setValue calls below skip onNumberChanged and onCountsChanged, which
    // would otherwise read the half-filled page back.
    loading_ = true;
    Edit1->setText(q(form_.name));
    SpinEdit3->setValue(form_.number);
    SpinEdit2->setValue(form_.count);
    SpinEdit4->setValue(form_.nsens);
    SpinEdit5->setValue(form_.nvis);
    SpinEdit6->setValue(form_.npar);
    SpinEdit7->setValue(form_.ndis);
    QStringList lines;
    for (const auto& c : form_.comment) lines << q(c);
    Memo1->setPlainText(lines.join(QLatin1Char('\n')));
    // Each grid gets its count plus one rows: the header row and one per item. For example, npar 5
    // shows rows 0..5.
    show_grid(StringGrid2, form_.sens, form_.nsens + 1);
    show_grid(StringGrid3, form_.par, form_.npar + 1);
    show_grid(StringGrid4, form_.dis, form_.ndis + 1);
    Edit3->setText(q(st_.tipfile));
    loading_ = false;
}

// When the form is refused, focus moves to the refused field. For a grid, its tab is brought up
// and the cell becomes current. For a widget on the general tab, tab 0 is brought up first. Both
// status and inputError carry the text.
bool TypesMaster::checked(const TypeForm& f, bool saving) {
    auto e = check_type_form(f, saving);
    if (!e) return true;
    const QString text = q(e->text);
    if (e->field == "StringGrid2" || e->field == "StringGrid3" || e->field == "StringGrid4") {
        auto* grid = findChild<QTableWidget*>(q(e->field));
        PageControl2->setCurrentWidget(grid);
        go_to_cell(grid, e->col, e->row);
    } else if (auto* w = findChild<QWidget*>(q(e->field))) {
        if (w == Memo1 || w->parentWidget() != contents) PageControl2->setCurrentIndex(0);
        w->setFocus();
    }
    Q_EMIT status(text);
    Q_EMIT inputError(text);
    return false;
}

void TypesMaster::load_first() {
    // shown_ is set to 0 while type 1 loads, so that nothing is treated as a page to store. The
    // count is clamped into 1..kUsedTypes; for example, ntypes 0 gives 1.
    form_ = form();
    shown_ = 0;
    form_.count = st_.model.ntypes < 1            ? 1
                  : st_.model.ntypes > kUsedTypes ? kUsedTypes
                                                  : st_.model.ntypes;
    form_.number = 1;
    load_type(form_, st_.model.types[1]);
    shown_ = 1;
    show_form();
}

void TypesMaster::onNumberChanged() {
    // Changes made by show_form or by set_number's own reset are ignored.
    if (loading_) return;
    set_number(SpinEdit3->value());
}

void TypesMaster::set_number(int n) {
    TypeForm f = form();
    // shown_ 0 means no type was loaded onto the page, so there is nothing to store back.
    if (shown_ != 0 && page_left_unstored(f, st_.model.types[shown_])) {
        // An unused number looked at and left: nothing to store. What was typed on a page
        // without a name is not kept, and the operator is told.
        if (!page_blank(f))
            Q_EMIT status(QStringLiteral("Тип %1 не сохранён: не задано имя типа").arg(shown_));
    } else if (shown_ != 0) {
        // The page goes back into the type it was loaded from; a wrong entry keeps the page.
        if (!checked(f, false)) {
            // The spin box goes back to the shown number under loading_, so the reset does not
            // enter set_number again.
            loading_ = true;
            SpinEdit3->setValue(shown_);
            loading_ = false;
            return;
        }
        // The count on the page becomes the model's number of types.
        st_.model.ntypes = static_cast<uint16_t>(f.count);
        store_type(f, st_.model.types[shown_]);
    }
    // The new page keeps the entered form f apart from the number, and then the fields of type n
    // are loaded into it.
    form_ = f;
    form_.number = n;
    load_type(form_, st_.model.types[n]);
    shown_ = n;
    show_form();
}

void TypesMaster::onCopy() {
    // The new last type is one past the current count, capped at kUsedTypes. For example, 4 gives
    // 5, while at kUsedTypes the page overwrites the last type.
    const int count = SpinEdit2->value() < kUsedTypes ? SpinEdit2->value() + 1 : kUsedTypes;
    // The page becomes the new last type: that type is made the shown one first, so the
    // number change stores the page there and loads it back. The type the page was loaded
    // from keeps its record as it was.
    TypeForm f = form();
    if (!checked(f, false)) return;
    loading_ = true;
    SpinEdit2->setValue(count);
    loading_ = false;
    // Setting shown_ to the new number first makes set_number store the page into that type rather
    // than into the one it came from.
    shown_ = count;
    set_number(count);
}

void TypesMaster::onClear() {
    // The page becomes the default type numbered 1 of 1; no type record changes until the
    // next number change, "Copy" or "Save".
    form_ = form();
    // What the widgets held is first taken into form_, so that clear_type_form starts from the
    // page as entered.
    clear_type_form(form_);
    shown_ = 1;
    show_form();
}

void TypesMaster::onCountsChanged() {
    if (loading_) return;
    // The entries as typed are kept and shown again with the new row counts.
    form_ = form();
    show_form();
}

void TypesMaster::setParamType(const QString& type) {
    const int row = StringGrid3->currentRow();
    // Row 0 is the header, and no current row gives -1, so neither takes a type.
    if (row < 1) return;
    StringGrid3->setItem(row, 2, new QTableWidgetItem(type));
}

void TypesMaster::onInitialData() {
    const int row = selected_row ? selected_row() : 0;
    // Both callbacks may be unset. The row must name an instrument within 1..kvo, and anything
    // else does nothing.
    if (row < 1 || row > st_.model.obj.kvo || !row_type) return;
    TypeForm f = form();
    if (!checked(f, false)) return;
    // The status line reports only when nzap reports that it wrote the slot.
    if (nzap(f, row_type(row), st_.model.slots[row]))
        Q_EMIT status(QStringLiteral("Запись произведена"));
}

void TypesMaster::onChooseFile() {
    const QString name =
        st_.prompts().open_file(QString::fromUtf8(kTypesFilter), q(st_.start_dir), q(st_.tipfile));
    // A cancelled dialog leaves the types file as it was.
    if (name.isEmpty()) return;
    st_.files.set_types_file(with_types_extension(name.toStdString()));
    Edit3->setText(q(st_.tipfile));
    // The new types file is only named here. A restart is requested so that the types can be read
    // from it.
    Q_EMIT restartRequired();
}

void TypesMaster::onSave() {
    TypeForm f = form();
    // The form is checked with saving set before anything is stored.
    if (!checked(f, true)) return;
    // The page is stored into the model before the file dialog opens, so cancelling still leaves
    // the model changed, with nothing written to file.
    st_.model.ntypes = static_cast<uint16_t>(f.count);
    store_type(f, st_.model.types[f.number]);
    form_ = f;
    shown_ = f.number;
    const QString name =
        st_.prompts().save_file(QString::fromUtf8(kTypesFilter), q(st_.start_dir), q(st_.tipfile));
    if (name.isEmpty()) return;
    const std::string file = with_types_extension(name.toStdString());
    Status s = wrf_tip(file, st_.model);
    // If the write fails, the error is shown and the current types file stays as it was.
    if (!s) {
        st_.prompts().message(q(s.error()));
        return;
    }
    st_.files.set_types_file(file);
    Edit3->setText(q(st_.tipfile));
    Q_EMIT restartRequired();
}

}  // namespace kalvor::ui
