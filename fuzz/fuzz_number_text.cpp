// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the integer-text and number-text parsers on arbitrary operator text, with
// the properties every accepted text must keep.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "model/number_text.h"
#include "model/param_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto i = kalvor::parse_integer_text(text)) {
        // An accepted integer prints back as a decimal text that parses to itself.
        const std::string back = std::to_string(*i);
        auto again = kalvor::parse_integer_text(back);
        if (!again || *again != *i) std::abort();
    }
    if (auto f = kalvor::parse_number_text(text)) {
        // Accepted numbers are finite floats, and a comma never makes one.
        if (!std::isfinite(*f) || text.find(',') != std::string_view::npos) std::abort();
        const std::string back = kalvor::fixed_text(*f, 60);
        if (!kalvor::parse_number_text(back)) std::abort();
    }
    for (const char* type : {"BYTE", "INTEGER", "REAL"}) {
        auto b = kalvor::param_bytes(type, text);
        if (b && b->size() != static_cast<std::size_t>(kalvor::param_size(type))) std::abort();
    }
    return 0;
}
