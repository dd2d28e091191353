// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A table of texts as a window's grid holds it: cell (column, row), row 0 the header row and
// column 0 the row numbers or names, as the service tables lay them out. The fill and store
// rules of those tables are plain functions over this and the device model.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace kalvor {

class TextGrid {
  public:
    TextGrid() = default;
    TextGrid(int cols, int rows)
        : cols_(cols), rows_(rows), cells_(static_cast<std::size_t>(cols * rows)) {}
    int cols() const { return cols_; }
    int rows() const { return rows_; }
    std::string& at(int col, int row) { return cells_[index(col, row)]; }
    const std::string& at(int col, int row) const { return cells_[index(col, row)]; }
    bool operator==(const TextGrid&) const = default;

  private:
    std::size_t index(int col, int row) const {
        if (col < 0 || col >= cols_ || row < 0 || row >= rows_) std::abort();
        return static_cast<std::size_t>(row * cols_ + col);
    }
    int cols_ = 0;
    int rows_ = 0;
    std::vector<std::string> cells_;
};

// The first cell a store stopped at, and why.
struct CellError {
    int col = 0;
    int row = 0;
    std::string why;
    bool operator==(const CellError&) const = default;
};

// The status line's text for a cell error: "Ошибка ввода", then the row, the column's header
// and the reason.
std::string input_error_text(const CellError& e, std::string_view header);

// Where a service table's grid ends and its buttons go: the grid shows `rows` rows of 26
// pixels, at most 233 pixels; the buttons sit 15 pixels below it, the window ends 60 below them.
struct GridLayout {
    int grid_height = 0;
    int button_top = 0;
    int window_height = 0;
    bool operator==(const GridLayout&) const = default;
};
GridLayout grid_layout(int rows, int grid_top);

// A window caption: `prefix` followed by `name`, at most `width` characters in all.
std::string caption_text(std::string_view prefix, std::string_view name, std::size_t width);

}  // namespace kalvor
