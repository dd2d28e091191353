// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace kalvor {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// -1 marks a character that is not a hex digit, and callers refuse the text on it.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view skip_blanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return s;
}

// Takes an optional sign off the front; true when it was "-".
bool take_sign(std::string_view& s) {
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        const bool minus = s.front() == '-';
        s.remove_prefix(1);
        return minus;
    }
    return false;
}

Error not_integer(std::string_view text) {
    // A text of blanks only gets the "empty" message rather than echoing the text.
    if (skip_blanks(text).empty()) return Error{"пусто: нужно целое число"};
    return Error{"«" + std::string(text) + "» не целое число"};
}

Error not_number(std::string_view text) {
    if (skip_blanks(text).empty()) return Error{"пусто: нужно число"};
    // A comma anywhere gets the hint that decimals take a point, as for "7,5".
    if (text.find(',') != std::string_view::npos)
        return Error{"«" + std::string(text) + "»: дробная часть пишется через точку"};
    return Error{"«" + std::string(text) + "» не число"};
}

// Roughly the power of ten of a checked number text without its sign: positive for values
// of 1 and more. Only asked when the value does not fit a double, so its sign is all we need.
long decimal_magnitude(std::string_view s) {
    // Integer digits from the first non-zero digit count up, so "0012" gives 2. Fraction zeros
    // before the first non-zero count down, so "0.001" gives -2. The exponent is then added:
    // "1e400" gives 401 and "1e-400" gives -399.
    long mag = 0;
    std::size_t i = 0;
    bool seen = false;  // a non-zero digit
    for (; i < s.size() && is_digit(s[i]); ++i) {
        seen = seen || s[i] != '0';
        if (seen) ++mag;
    }
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && is_digit(s[i]); ++i) {
            if (seen) continue;
            if (s[i] != '0')
                seen = true;
            else
                --mag;
        }
    }
    // An all-zero mantissa is reported as small.
    if (!seen) return -1;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool neg = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
        long e = 0;
        // The exponent is capped at 100000 so a long run of digits cannot overflow the long.
        for (; i < s.size(); ++i) e = std::min(e * 10 + (s[i] - '0'), 100000L);
        mag += neg ? -e : e;
    }
    return mag;
}

}  // namespace

Result<int32_t> parse_integer_text(std::string_view text) {
    std::string_view s = skip_blanks(text);
    const bool minus = take_sign(s);
    std::size_t prefix = 0;
    // A hex prefix ("$", "x", "X", "0x" or "0X") may follow the sign, so "-$10" gives -16.
    if (!s.empty() && (s[0] == '$' || s[0] == 'x' || s[0] == 'X'))
        prefix = 1;
    else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        prefix = 2;
    if (prefix) {
        s.remove_prefix(prefix);
        if (s.empty()) return not_integer(text);
        // With more than eight digits, an invalid digit gets the generic message. Otherwise the
        // too-large message is given, even when the extra digits are leading zeros.
        if (s.size() > 8) {
            for (char c : s)
                if (hex_value(c) < 0) return not_integer(text);
            return Error{"«" + std::string(text) +
                         "»: больше восьми шестнадцатеричных цифр, такое число не помещается"};
        }
        uint32_t v = 0;
        for (char c : s) {
            const int d = hex_value(c);
            if (d < 0) return not_integer(text);
            v = v * 16 + static_cast<uint32_t>(d);
        }
        // The hex value wraps modulo 2^32, so both "$FFFFFFFF" and "-$1" give -1.
        if (minus) v = 0u - v;
        return static_cast<int32_t>(v);
    }
    if (s.empty()) return not_integer(text);
    for (char c : s)
        if (!is_digit(c)) return not_integer(text);
    // Digits only: the value is checked against the 32-bit range without overflowing.
    int64_t v = 0;
    // The negative limit is one larger, so "-2147483648" fits. Checking after each digit keeps v
    // far below the int64 range.
    const int64_t limit = minus ? int64_t{2147483648} : int64_t{2147483647};
    for (char c : s) {
        v = v * 10 + (c - '0');
        if (v > limit)
            return Error{"«" + std::string(text) + "» вне пределов -2147483648..2147483647"};
    }
    return static_cast<int32_t>(minus ? -v : v);
}

Result<float> parse_number_text(std::string_view text) {
    std::string_view s = skip_blanks(text);
    // The sign is kept for from_chars, which takes '-' but, as the later step notes, not '+'.
    const std::string_view body_with_sign = s;
    take_sign(s);
    // mantissa: digits, optional "." and digits; at least one digit in all
    std::size_t i = 0, digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    }
    // A lone "." or "-" is refused; ".5" and "5." are accepted.
    if (digits == 0) return not_number(text);
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return not_number(text);
    }
    // Any trailing character, blanks included, makes the text invalid.
    if (i != s.size()) return not_number(text);
    // from_chars takes no leading "+"; the form is already checked, so it only converts.
    std::string_view conv = body_with_sign;
    if (!conv.empty() && conv.front() == '+') conv.remove_prefix(1);
    double v = 0;
    auto [p, ec] = std::from_chars(conv.data(), conv.data() + conv.size(), v);
    // decimal_magnitude decides on the unsigned body: "1e-400" becomes 0, while "1e400" becomes
    // infinity and is refused below.
    if (ec == std::errc::result_out_of_range) {
        // Beyond a double: too small is zero, too large is out of range below.
        v = decimal_magnitude(s) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc() || p != conv.data() + conv.size()) {
        return not_number(text);
    }
    const float f = static_cast<float>(v);
    // A value that fits a double but not a float, such as "1e39", becomes infinity in the cast and
    // is refused as well.
    if (!std::isfinite(v) || !std::isfinite(f))
        return Error{"«" + std::string(text) + "» слишком велико для прибора (до 3.4E38)"};
    return f;
}

std::string fixed_text(float v, int decimals) {
    if (std::isnan(v)) return "Nan";
    if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
    // Negative decimals are treated as 0.
    if (decimals < 0) decimals = 0;
    // When the buffer is too small for the requested decimals, to_chars reports an error and "?"
    // is returned.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::fixed,
                           decimals);
    if (r.ec != std::errc()) return "?";
    return std::string(buf, r.ptr);
}

}  // namespace kalvor
