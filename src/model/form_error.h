// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What is wrong with a window's entries: the field (or grid cell) and why, in the operator's
// words. The window puts the focus there and shows the text; nothing is stored.
#include <string>

namespace kalvor {

struct FormError {
    int page = 0;       // the window's page the field is on
    std::string field;  // the field's object name, or the grid's for a cell
    int col = -1;       // a grid cell: column and row; -1 for a field
    int row = -1;
    std::string text;  // "Ошибка ввода: ..." naming the field
    bool operator==(const FormError&) const = default;
};

}  // namespace kalvor
