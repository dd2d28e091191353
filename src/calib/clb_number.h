// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The texts of the calibration tables: typed numbers as the tables accept them, and numbers
// written in fixed-point notation for the tables' columns.
#include <optional>
#include <string>
#include <string_view>

namespace kalvor {

// A number text: optional leading blanks, an optional sign, digits with an optional fraction
// after ".", an optional exponent after "E" or "e", nothing after. A comma, a blank after the
// number, "Nan" or "Inf", and a value beyond the range of a double are not numbers.
std::optional<double> clb_number(std::string_view text);

// The same text kept as a 4-byte float: a value beyond the float range is not a number.
std::optional<float> clb_float(std::string_view text);

// Fixed-point notation with `decimals` decimals and the point ".", right-aligned with leading
// blanks to at least `width` characters, never cut. A value that rounds to zero has no sign.
std::string clb_fixed(double v, int width, int decimals);

}  // namespace kalvor
