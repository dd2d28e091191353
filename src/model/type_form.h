// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The device-types master page as texts and numbers: the type's name and counts, its sensors,
// parameters and discrete signals grids and its comment. Loaded from a type record, checked,
// and stored into one only when every entry is right.
#include <optional>
#include <string>
#include <vector>

#include "model/device_model.h"
#include "model/form_error.h"
#include "model/text_grid.h"

namespace kalvor {

extern const char* const kParamGridHeaders[4];  // "", "Параметр", "Тип", "Значение"
extern const char* const kDisGridHeaders[2];  // "", "Название"
// The parameter types the grid's popup offers.
extern const char* const kParamTypes[3];  // "BYTE", "INTEGER", "REAL"

constexpr int kMasterPage = 2;

struct TypeForm {
    std::string name;                            // Edit1
    int number = 1;                              // SpinEdit3: the type shown, 1..15
    int count = 1;                               // SpinEdit2: the number of types, 1..15
    int nsens = 1;                               // SpinEdit4, 1..8
    int nvis = 1;                                // SpinEdit5, 1..8
    int npar = 1;                                // SpinEdit6, 1..30
    int ndis = 0;                                // SpinEdit7, 0..32
    TextGrid sens{kSensCols + 1, kSensors + 1};  // StringGrid2
    TextGrid par{4, kParams + 1};                // StringGrid3
    TextGrid dis{2, kDiscretes + 1};             // StringGrid4
    std::vector<std::string> comment;            // Memo1's lines
};

// Headers and row numbers, nothing else.
TypeForm blank_type_form();

// A type record that was never read or stored: no name and no counts.
bool type_unused(const Ttip& t);

// Loading type `t` into the page: name, counts limited to their controls' ranges, and the
// rows within the counts; rows beyond them keep what they held. An unused type shows an empty
// page: no name, no cells, no comment, nothing left over from the type shown before.
void load_type(TypeForm& f, const Ttip& t);

// Leaving the page of type `shown` for another number: an unused type whose page still has no
// name is not stored (and not checked), so an unused number can be looked at and left. Any
// other page is checked and stored into its type.
bool page_left_unstored(const TypeForm& page, const Ttip& shown);
// Nothing typed on the page: no name, no comment, no cell within the counts.
bool page_blank(const TypeForm& page);

// "Clear": the complete default type, numbered 1 of 1.
void clear_type_form(TypeForm& f);

// The first entry that cannot be stored: an empty name, a count out of range, a cell longer
// than its field, a sensor cell that is not a number (an integer for "дроб." and "flt"), a
// parameter type other than BYTE, INTEGER, REAL or a value its type cannot hold, more comment
// lines than a type keeps. With `saving`, also a type number above the number of types (it
// would not be saved).
std::optional<FormError> check_type_form(const TypeForm& f, bool saving);

// Storing the page into a type record (the form must have passed the check).
void store_type(const TypeForm& f, Ttip& t);

// "НЗАП": when the page's name equals the "Тип" of composition row `row`, the page's initial
// data go into that slot and the answer is true; otherwise nothing changes.
bool nzap(const TypeForm& f, const std::string& row_type, Tslot& sl);

}  // namespace kalvor
