// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the set-up windows of the three instrument models share: how a stored number is shown
// in a field, how a typed number is checked, and the error that names the field it came from.
#include <optional>
#include <string>
#include <string_view>

#include "model/device_model.h"
#include "model/result.h"

namespace kalvor {

// A typed value the window refused: the control's name (the keyboard focus goes there) and
// the text the operator reads, naming the field.
struct FieldError {
    std::string control;
    std::string message;
};

// A number shown in a field: fixed point with `decimals` decimals, right-aligned with leading
// blanks to 10 characters; a value that rounds to zero has no sign; NaN as "       Nan".
std::string field_number(float v, int decimals);
// A stored text shown as a number: a text that is not a number counts as 0.
std::string field_text(std::string_view stored, int decimals);

// A number text (as the tables accept it) kept as a 4-byte float and checked against lo..hi,
// ends included. The error names the field by `what`.
Result<float> checked_number(std::string_view text, float lo, float hi, std::string_view what);
// A number text of any value.
Result<float> any_number(std::string_view text, std::string_view what);

// An integer text within lo..hi, or nothing.
std::optional<int> int_in(std::string_view text, int lo, int hi);

// Channel modes: "1" pH, "2" ion-selective, both in pH units; "3" millivolts.
inline bool mode_ph(std::string_view mode) {
    return mode == "1" || mode == "2";
}
inline bool mode_mv(std::string_view mode) {
    return mode == "3";
}

}  // namespace kalvor
