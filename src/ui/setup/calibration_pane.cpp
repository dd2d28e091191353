// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/setup/calibration_pane.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTableWidget>

#include "calib/clb_fit.h"
#include "calib/clb_number.h"
#include "ui/setup/grid_view.h"
#include "ui/station/prompts.h"
#include "ui/station/station.h"

namespace kalvor::ui {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}
std::string s8(const QString& s) {
    return s.toStdString();
}

// Every cell gets an item up front, so item(row, column) never returns null for the accessors
// below, which call text and setText on it directly.
QTableWidget* make_grid(QWidget* parent, const char* name, int rows, int columns) {
    auto* g = new QTableWidget(rows, columns, parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    g->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setTextElideMode(Qt::ElideNone);
    // Fixed 24-pixel rows and header, with no scroll bars, so the grid's size comes only from the
    // geometry set by place.
    g->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    g->verticalHeader()->setDefaultSectionSize(24);
    g->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    g->horizontalHeader()->setFixedHeight(24);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) g->setItem(r, c, new QTableWidgetItem);
    return g;
}

}  // namespace

// A parentless dialog that stays on top. window is passed on in every watchChanged, so the engine
// can tell the two calibration windows apart.
CalibrationPane::CalibrationPane(Station& st, int window)
    : QWidget(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      st_(st),
      window_(window) {
    ComboBox2 = new QComboBox(this);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    Edit3 = new QLineEdit(this);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    Edit3->setReadOnly(true);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Edit4 = new QLineEdit(this);
    Edit4->setObjectName(QStringLiteral("Edit4"));
    Edit4->setReadOnly(true);

    // The points grid has kClbRows rows and four columns: reference, code, calculated value and
    // deviation.
    StringGrid3 = make_grid(this, "StringGrid3", kClbRows, 4);
    StringGrid3->setHorizontalHeaderLabels({QStringLiteral("Эталон"), QStringLiteral("Код"),
                                            QStringLiteral("Расчет"), QStringLiteral("Погр.")});
    StringGrid3->setVerticalHeaderLabels({"1", "2", "3", "4", "5"});
    // The coefficient grid has one column and three rows, addressed 0..2 by coef and set_coef.
    StringGrid4 = make_grid(this, "StringGrid4", 3, 1);
    StringGrid4->horizontalHeader()->hide();
    StringGrid4->setVerticalHeaderLabels(
        {QStringLiteral("A0"), QStringLiteral("1/A1"), QStringLiteral("A2*10000")});
    StringGrid4->verticalHeader()->setFixedWidth(100);
    StringGrid4->setColumnWidth(0, 100);

    // A new channel first stores or loads points, and only then is the engine told which channel
    // to read.
    connect(ComboBox2, &QComboBox::currentIndexChanged, this, [this] {
        selection_change();
        tell_watch();
    });
}

// points_widths[0] is the width of the row header; entries 1..4 are the four columns' least
// widths, kept for later refits.
void CalibrationPane::place(const Layout& l) {
    ComboBox2->setGeometry(l.combo);
    Edit3->setGeometry(l.live);
    Label1->move(l.label.topLeft());
    Label1->setText(l.code_label);
    Edit4->setGeometry(l.code);
    StringGrid3->setGeometry(l.points);
    StringGrid3->verticalHeader()->setFixedWidth(l.points_widths[0]);
    points_widths_.assign(l.points_widths + 1, l.points_widths + 5);
    fit_columns(StringGrid3, points_widths_);
    StringGrid4->setGeometry(l.coefs);
}

// Cells are addressed 1-based by column and then row, and converted to the grid's 0-based
// row-then-column order.
QString CalibrationPane::cell(int column, int row) const {
    return StringGrid3->item(row - 1, column - 1)->text();
}
void CalibrationPane::set_cell(int column, int row, const QString& text) {
    QTableWidgetItem* it = StringGrid3->item(row - 1, column - 1);
    it->setText(text);
    // Numbers line up on the right, negative or not (and whatever blanks lead them), so a
    // column's decimal points stand one under the other; other texts read from the left.
    bool number = false;
    // Example: " 12.5" and "-3" parse as numbers and align right; "abc" aligns left; "  x" aligns
    // right only because it starts with a blank.
    text.trimmed().toDouble(&number);
    it->setTextAlignment(number || text.startsWith(QLatin1Char(' '))
                             ? Qt::AlignRight | Qt::AlignVCenter
                             : Qt::AlignLeft | Qt::AlignVCenter);
    // The columns are refitted after each text, so no column falls below the widths place stored.
    fit_columns(StringGrid3, points_widths_);
}
void CalibrationPane::set_current_cell(int column, int row) {
    StringGrid3->setCurrentCell(row - 1, column - 1);
}
// With no current cell, row 1 is reported, so take_code always has a valid row.
int CalibrationPane::current_row() const {
    const int r = StringGrid3->currentRow();
    return r < 0 ? 1 : r + 1;
}
QString CalibrationPane::coef(int row) const {
    return StringGrid4->item(row, 0)->text();
}
void CalibrationPane::set_coef(int row, const QString& text) {
    StringGrid4->item(row, 0)->setText(text);
}

// After clear, or with more entries than kSensors, the index falls outside 0..kSensors-1 and -1 is
// returned.
int CalibrationPane::selection() const {
    const int i = ComboBox2->currentIndex();
    return i >= 0 && i < kSensors ? i : -1;
}

bool CalibrationPane::active() const {
    return isVisible() && selection() >= 0;
}

// Slots are numbered from 1, so slot 0 (not yet opened) gives null and the table operations that
// depend on it do nothing.
Tslot* CalibrationPane::slot_ptr() {
    return slot >= 1 && slot <= kSlots ? &st_.model.slots[slot] : nullptr;
}

void CalibrationPane::fill(int index) {
    {
        // The blocker keeps clear and addItem from firing currentIndexChanged, which would
        // otherwise store or load points halfway through the refill.
        const QSignalBlocker block(ComboBox2);
        ComboBox2->clear();
        for (const std::string& name : clb_channels(st_.model, slot)) ComboBox2->addItem(q(name));
        // Example: fill(2) with two channels selects none, because 2 is not below the count of 2.
        ComboBox2->setCurrentIndex(index < ComboBox2->count() ? index : -1);
    }
    // prev_ is reset so the points still shown, which may belong to another instrument, are not
    // stored into a channel of this one.
    prev_ = -1;
    selection_change();
    tell_watch();
}

// Example: with prev_ 2 and a new selection of 5, the shown points go to channel 3 and channel 6's
// points and coefficients are loaded. When the selection has not changed, the points are only
// stored and nothing is reloaded.
void CalibrationPane::selection_change() {
    Edit3->clear();
    Edit4->clear();
    Tslot* s = slot_ptr();
    if (!s) return;
    if (prev_ >= 0) {
        ClbPoints p;
        for (int r = 1; r <= kClbRows; ++r) {
            p.refs[r - 1] = s8(cell(1, r));
            p.codes[r - 1] = s8(cell(2, r));
        }
        clb_store(*s, prev_ + 1, p);
    }
    const int sel = selection();
    if (sel == prev_) return;
    prev_ = sel;
    if (sel < 0) return;
    const ClbPoints p = clb_points(*s, sel + 1);
    for (int r = 1; r <= kClbRows; ++r) {
        set_cell(1, r, q(p.refs[r - 1]));
        set_cell(2, r, q(p.codes[r - 1]));
        // The calculated value and deviation columns belong to a fit of other points, so they are
        // emptied.
        set_cell(3, r, QString());
        set_cell(4, r, QString());
    }
    const auto texts = clb_coef_texts(*s, sel + 1);
    for (int k = 0; k < 3; ++k) set_coef(k, q(texts[k]));
}

void CalibrationPane::take_code(int row) {
    set_cell(2, row, Edit4->text());
    // Column numbers are 1-based here, so the grid's 0-based current column gets 1 added. On the
    // last row the current cell stays where it is.
    if (row < kClbRows) set_current_cell(StringGrid3->currentColumn() + 1, row + 1);
}

bool CalibrationPane::calculate() {
    ClbColumn refs, codes;
    for (int r = 1; r <= kClbRows; ++r) {
        refs[r - 1] = s8(cell(1, r));
        codes[r - 1] = s8(cell(2, r));
    }
    // Only the reference and code columns go into the fit; its result fills columns 3 and 4 and
    // the coefficients.
    const ClbFitResult f = clb_fit(refs, codes);
    if (!f) {
        // A cell error puts the focus on the cell at fault. Any other error is shown only as a
        // message, with no status text.
        if (f.error.is_cell()) {
            Q_EMIT status(QStringLiteral("Ошибка ввода"));
            set_current_cell(f.error.column, f.error.row);
            StringGrid3->setFocus();
            // An empty reference among five points: the status alone would not say why.
            if (!f.error.why.empty()) st_.prompts().message(q(f.error.why));
        } else {
            st_.prompts().message(q(f.error.message));
        }
        return false;
    }
    // Rows past the points fitted keep no calculated values of an earlier fit.
    for (int r = 1; r <= kClbRows; ++r) {
        // Example: with m = 3, rows 1..3 get values and rows 4 and 5 are emptied.
        const bool fitted = r <= f.fit->m;
        set_cell(3, r, fitted ? q(f.fit->calc[r - 1]) : QString());
        set_cell(4, r, fitted ? q(f.fit->dev[r - 1]) : QString());
    }
    set_coef(0, q(f.fit->a0_text));
    set_coef(1, q(f.fit->inv_a1_text));
    set_coef(2, q(f.fit->a2_text));
    Q_EMIT status(QStringLiteral("OK!"));
    return true;
}

bool CalibrationPane::correct_a0(const QString& truth) {
    // The correction uses the shown A0 text, the true value, and the live reading in Edit3. On
    // failure A0 is left unchanged.
    const ClbCorrResult r = a0_corr(s8(coef(0)), s8(truth), s8(Edit3->text()));
    if (!r) {
        Q_EMIT status(QStringLiteral("Ошибка ввода"));
        return false;
    }
    set_coef(0, q(*r.a0_text));
    return true;
}

// Each row is made current before it is parsed, so when a row fails it stays current and focused
// for the operator to fix.
std::optional<ClbCoefs> CalibrationPane::coefficients() {
    float v[3] = {};
    for (int k = 0; k < 3; ++k) {
        StringGrid4->setCurrentCell(k, 0);
        const auto f = clb_float(s8(coef(k)));
        if (!f) {
            Q_EMIT status(QStringLiteral("Ошибка ввода"));
            StringGrid4->setFocus();
            return std::nullopt;
        }
        v[k] = *f;
    }
    return ClbCoefs{v[0], v[1], v[2]};
}

// The code and live texts are ignored unless the window is shown and has a channel selected, the
// same test as active().
void CalibrationPane::setCode(const QString& code) {
    if (isVisible() && selection() >= 0) Edit4->setText(code);
}

void CalibrationPane::setLive(const QString& text) {
    if (isVisible() && selection() >= 0) Edit3->setText(text);
}

void CalibrationPane::tell_watch() {
    tell_watch(isVisible());
}

// The engine learns this window's number, whether it is shown, and the selected channel, or -1
// when none is.
void CalibrationPane::tell_watch(bool shown) {
    Q_EMIT watchChanged(window_, shown, selection());
}

// Showing and hiding both report to the engine, so it reads codes only while the window is
// visible.
void CalibrationPane::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    tell_watch(true);
}

void CalibrationPane::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    tell_watch(false);
}

}  // namespace kalvor::ui
