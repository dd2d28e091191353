// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/text_grid.h"

#include "model/codec.h"

namespace kalvor {

// The row is the grid row number; e.g. row 3 under header "ПОРmin" gives "Ошибка ввода: строка 3,
// «ПОРmin»: " and the reason.
std::string input_error_text(const CellError& e, std::string_view header) {
    return "Ошибка ввода: строка " + std::to_string(e.row) + ", «" + std::string(header) +
           "»: " + e.why;
}

GridLayout grid_layout(int rows, int grid_top) {
    GridLayout l;
    l.grid_height = rows * 26;
    // Example: 8 rows give 208 pixels and pass; 9 rows give 234, above 232, so the height becomes
    // 233.
    if (l.grid_height > 232) l.grid_height = 233;
    l.button_top = grid_top + l.grid_height + 15;
    l.window_height = l.button_top + 60;
    return l;
}

std::string caption_text(std::string_view prefix, std::string_view name, std::size_t width) {
    // The cut is made at the end of the joined text, so the tail of the name goes first.
    return utf8_left(std::string(prefix) + std::string(name), width);
}

}  // namespace kalvor
