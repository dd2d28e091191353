// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A grid of texts in a QTableWidget as the object window and the types master show them: row 0
// the header and column 0 the numbers, both fixed and grey; the window keeps every row's text
// in a TextGrid, so rows hidden by a lowered count come back when it is raised.
#include <QTableWidget>

#include "model/text_grid.h"

namespace kalvor::ui {

// A grid control with the look of the station's grids.
QTableWidget* make_grid(QWidget* parent, const char* name, const std::vector<int>& widths);
// Shows rows 0..rows-1 of `g`.
void show_grid(QTableWidget* w, const TextGrid& g, int rows);
// The shown rows' texts back into `g` (rows 1..rowCount-1, columns 1..).
void read_grid(const QTableWidget* w, TextGrid& g);
// Sizes each column to its longest text (header label included), never narrower than its
// width in `min_widths` (a column past its end keeps no minimum). A text with leading blanks
// that is right-aligned counts without them: those are the first to be clipped.
void fit_columns(QTableWidget* w, const std::vector<int>& min_widths);
// Makes a cell current and gives the grid the focus.
void go_to_cell(QTableWidget* w, int col, int row);

}  // namespace kalvor::ui
