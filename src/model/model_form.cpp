// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/model_form.h"

#include <cmath>

#include "model/number_text.h"

namespace kalvor {

std::string field_number(float v, int decimals) {
    std::string s = fixed_text(v, decimals);
    if (std::isnan(v)) s = "Nan";
    // A text made only of '-', '0' and '.' is a negative that rounded to zero. For example, -0.004
    // with 2 decimals gives "-0.00" and is shown as "0.00".
    if (!s.empty() && s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    // The text is padded only, never cut; a text of 10 or more characters is kept whole.
    if (s.size() < 10) s.insert(0, 10 - s.size(), ' ');
    return s;
}

std::string field_text(std::string_view stored, int decimals) {
    return field_number(text_to_float(stored), decimals);
}

namespace {
std::string bound_text(float v) {
    std::string s = fixed_text(v, 2);
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}
}  // namespace

Result<float> any_number(std::string_view text, std::string_view what) {
    Result<float> v = parse_number_text(text);
    if (!v) return Error{std::string(what) + ": " + v.error()};
    return v;
}

Result<float> checked_number(std::string_view text, float lo, float hi, std::string_view what) {
    Result<float> v = any_number(text, what);
    if (!v) return v;
    if (*v < lo || *v > hi)
        return Error{std::string(what) + ": «" + std::string(text) + "» вне пределов " +
                     bound_text(lo) + ".." + bound_text(hi)};
    return v;
}

// Empty, non-integer and out-of-range texts all give nothing. The hex forms parse_integer_text
// accepts also count, so "$A" gives 10.
std::optional<int> int_in(std::string_view text, int lo, int hi) {
    Result<int32_t> v = parse_integer_text(text);
    if (!v || *v < lo || *v > hi) return std::nullopt;
    return *v;
}

}  // namespace kalvor
