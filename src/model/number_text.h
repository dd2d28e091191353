// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The texts an operator types (or a file holds) for numbers that become instrument bytes.
//
// Integer text: leading blanks, an optional sign, then decimal digits, or hexadecimal digits
// after "$", "x", "X", "0x" or "0X"; nothing after. Decimal values must lie in
// -2147483648..2147483647; hexadecimal texts have at most eight digits and are taken as a
// 32-bit pattern, so $FFFFFFFF is -1 (a sign in front negates that value).
//
// Number text: leading blanks, an optional sign, digits with an optional fraction after "."
// (".5" and "5." are numbers), an optional exponent after "E" or "e"; nothing after. A comma
// is not a decimal point. The value must fit a 4-byte float.
#include <cstdint>
#include <string>
#include <string_view>

#include "model/result.h"

namespace kalvor {

Result<int32_t> parse_integer_text(std::string_view text);
Result<float> parse_number_text(std::string_view text);

// An integer kept to 8 or 16 bits as the instruments keep it: the value modulo 256 or 65536
// (300 gives 44, -1 gives 255).
inline uint8_t keep8(int32_t v) {
    return static_cast<uint8_t>(static_cast<uint32_t>(v) & 0xFFu);
}
inline uint16_t keep16(int32_t v) {
    return static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFFu);
}

// Fixed-point text with `decimals` digits after "." and no padding ("-2.00"); NaN as "Nan",
// infinities as "+Inf" / "-Inf".
std::string fixed_text(float v, int decimals);

}  // namespace kalvor
