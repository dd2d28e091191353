// SPDX-License-Identifier: GPL-3.0-or-later
#include "calib/clb_number.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace kalvor {

namespace {

// Only the ASCII digits 0..9 count; locale-dependent digit tests are not used.
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Length of the number at the start of `s` by the number text's grammar, or 0.
std::size_t number_length(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // Digits before and after the point are counted together, so "5." and ".5" are numbers while
    // ".", "+" and "-." give length 0.
    std::size_t digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return 0;
    // An exponent marker with no digits after it, as in "1e" or "1e+", makes the whole text no
    // number rather than leaving the "e" unread.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        std::size_t exp_digits = 0;
        while (j < s.size() && is_digit(s[j])) ++j, ++exp_digits;
        if (exp_digits == 0) return 0;
        i = j;
    }
    return i;
}

}  // namespace

std::optional<double> clb_number(std::string_view text) {
    std::size_t b = 0;
    while (b < text.size() && text[b] == ' ') ++b;
    std::string_view s = text.substr(b);
    const std::size_t n = number_length(s);
    // A length short of the text means something follows the number: "1.5 " and "1,5" stop at the
    // blank or comma and are refused.
    if (n == 0 || n != s.size()) return std::nullopt;
    // from_chars takes no leading "+".
    if (s[0] == '+') s.remove_prefix(1);
    double v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // A value beyond the double range, such as "1e400", gives result_out_of_range and is refused
    // here.
    if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<float> clb_float(std::string_view text) {
    const auto d = clb_number(text);
    if (!d) return std::nullopt;
    // A value that fits a double but not a float, such as "1e39", turns infinite on the cast and
    // is refused.
    const float f = static_cast<float>(*d);
    if (!std::isfinite(f)) return std::nullopt;
    return f;
}

std::string clb_fixed(double v, int width, int decimals) {
    // The largest double in fixed notation takes 309 digits before the point.
    std::array<char, 400> buf;
    auto r =
        std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, decimals);
    std::string s(buf.data(), r.ptr);
    // Rounding can leave a bare sign: -0.00001 with 4 decimals gives "-0.0000", made only of '-',
    // '0' and '.', so the '-' is dropped.
    if (!s.empty() && s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    // The width only pads; a longer text is kept whole.
    if (static_cast<int>(s.size()) < width)
        s.insert(0, static_cast<std::size_t>(width) - s.size(), ' ');
    return s;
}

}  // namespace kalvor
