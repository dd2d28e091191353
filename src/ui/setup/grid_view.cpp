// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/setup/grid_view.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <algorithm>

namespace kalvor::ui {

// Both headers are hidden, so row 0 and column 0 of the grid's own texts act as the header and the
// numbers. Any edit trigger starts editing. The grid gets one column per entry in `widths`, each
// set to that width.
QTableWidget* make_grid(QWidget* parent, const char* name, const std::vector<int>& widths) {
    auto* g = new QTableWidget(parent);
    g->setObjectName(QString::fromLatin1(name));
    g->horizontalHeader()->hide();
    g->verticalHeader()->hide();
    g->verticalHeader()->setDefaultSectionSize(22);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::AllEditTriggers);
    g->setTextElideMode(Qt::ElideNone);
    g->setColumnCount(static_cast<int>(widths.size()));
    for (int c = 0; c < static_cast<int>(widths.size()); ++c)
        g->setColumnWidth(c, widths[static_cast<std::size_t>(c)]);
    return g;
}

// `rows` is clamped to the rows `g` has: asking for 10 from a grid of 6 shows 6. Signals are
// blocked while the items are replaced, so change handlers do not take the filling for edits. The
// previous blocking state is restored rather than simply cleared. Only columns present in both the
// control and `g` are filled. Note that g.at takes the column first.
void show_grid(QTableWidget* w, const TextGrid& g, int rows) {
    if (rows > g.rows()) rows = g.rows();
    const bool blocked = w->blockSignals(true);
    w->setRowCount(rows);
    const QBrush fixed = w->palette().button();
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < w->columnCount() && c < g.cols(); ++c) {
            auto* item = new QTableWidgetItem(QString::fromStdString(g.at(c, r)));
            // Header and number cells are only enabled: they cannot be edited or selected. They
            // are painted in the palette's button colour.
            if (r == 0 || c == 0) {
                item->setFlags(Qt::ItemIsEnabled);
                item->setBackground(fixed);
            }
            w->setItem(r, c, item);
        }
    w->blockSignals(blocked);
}

// Starts at 1 on both axes, so header and numbers are never written back. A cell without an item
// reads as an empty text. Rows of `g` past rowCount are left untouched, which is how hidden rows
// keep their text.
void read_grid(const QTableWidget* w, TextGrid& g) {
    for (int r = 1; r < w->rowCount() && r < g.rows(); ++r)
        for (int c = 1; c < w->columnCount() && c < g.cols(); ++c) {
            const QTableWidgetItem* item = w->item(r, c);
            g.at(c, r) = item ? item->text().toStdString() : std::string();
        }
}

// Width is the larger of the minimum and the widest text plus padding. Example: a minimum of 30
// and a cell text of 47 px give 57. The width can also shrink. The header counts only while it is
// shown, and make_grid hides it.
void fit_columns(QTableWidget* w, const std::vector<int>& min_widths) {
    const QFontMetrics fm(w->font());
    const QFontMetrics header_fm(w->horizontalHeader()->font());
    // Room for the cell's margins and the grid line on either side.
    constexpr int kCellPad = 10, kHeaderPad = 14;
    for (int c = 0; c < w->columnCount(); ++c) {
        int need =
            c < static_cast<int>(min_widths.size()) ? min_widths[static_cast<std::size_t>(c)] : 0;
        if (const QTableWidgetItem* h = w->horizontalHeaderItem(c);
            h && !w->horizontalHeader()->isHidden())
            need = std::max(need, header_fm.horizontalAdvance(h->text()) + kHeaderPad);
        for (int r = 0; r < w->rowCount(); ++r) {
            const QTableWidgetItem* it = w->item(r, c);
            if (!it || it->text().isEmpty()) continue;
            QString t = it->text();
            if (it->textAlignment() & Qt::AlignRight) t = t.trimmed();
            need = std::max(need, fm.horizontalAdvance(t) + kCellPad);
        }
        // Resizes only on a change, so repeated calls do not touch the layout.
        if (w->columnWidth(c) != need) w->setColumnWidth(c, need);
    }
}

// A cell past the last row or column leaves the current cell as it is. The focus moves to the grid
// either way.
void go_to_cell(QTableWidget* w, int col, int row) {
    if (row < w->rowCount() && col < w->columnCount()) w->setCurrentCell(row, col);
    w->setFocus();
}

}  // namespace kalvor::ui
