// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/option_values.h"

#include <charconv>
#include <cmath>

namespace kalvor::cli {

// An absent option returns def without checking it against lo..hi. The report command relies on
// this: it passes def 0 and checks the instrument range itself. from_chars reads base 10, accepts
// a leading minus but no plus or spaces, and p != end refuses trailing text such as "3x". "05"
// reads as 5.
Result<int> int_option(const Args& a, const std::string& name, int def, int lo, int hi) {
    if (a.options.find(name) == a.options.end()) return def;
    const std::string text = a.opt(name);
    int v = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc() || p != end || v < lo || v > hi)
        return Error{"параметр " + name + ": ожидается целое число от " + std::to_string(lo) +
                     " до " + std::to_string(hi) + ", получено «" + text + "»"};
    return v;
}

Result<double> seconds_option(const Args& a, const std::string& name, double def) {
    if (a.options.find(name) == a.options.end()) return def;
    const std::string text = a.opt(name);
    double v = 0;
    const char* end = text.data() + text.size();
    // chars_format::fixed rejects exponents. "1e3" stops after "1", so the p != end test refuses
    // it. The isfinite test refuses "inf" and "nan" even when they parse. A negative value like
    // "-2.5" parses but fails the v < 0 test.
    auto [p, ec] = std::from_chars(text.data(), end, v, std::chars_format::fixed);
    if (text.empty() || ec != std::errc() || p != end || !std::isfinite(v) || v < 0 || v > 1e6)
        return Error{"параметр " + name + ": ожидается число секунд от 0 до 1000000, получено «" +
                     text + "»"};
    return v;
}

}  // namespace kalvor::cli
