// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/param_table.h"

#include <cstring>

#include "model/codec.h"
#include "model/number_text.h"

namespace kalvor {

const char* const kParamTableHeaders[2] = {"Параметры", "Значения"};

namespace {
// Clamps the type's parameter count to kParams, so loops over par and parval never index past
// those tables, however large npar is.
int npar_of(const Ttip& t) {
    return t.npar > kParams ? kParams : t.npar;
}

// The text a parval keeps, or an error when it cannot keep it whole.
Result<std::string> kept_text(std::string_view text) {
    // A text that fits the parval width is kept as typed, leading blanks included. Only a longer
    // text loses its leading blanks, and it is kept only if that makes it fit.
    if (utf8_length(text) <= BText<10>::width) return std::string(text);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (utf8_length(text) <= BText<10>::width) return std::string(text);
    return Error{"не больше 10 знаков"};
}
}  // namespace

int param_table_rows(const DeviceModel& m, int slot) {
    // The header row plus one row per parameter of the slot's type; a type with 3 parameters gives
    // 4 rows.
    return npar_of(m.types[numtip(m, slot)]) + 1;
}

TextGrid fill_param_table(const Ttip& t, const Tslot& sl, int rows) {
    // Clamping rows to 1..kParams+1 keeps the header row and keeps k within par and parval.
    if (rows > kParams + 1) rows = kParams + 1;
    if (rows < 1) rows = 1;
    TextGrid g(2, rows);
    g.at(0, 0) = kParamTableHeaders[0];
    g.at(1, 0) = kParamTableHeaders[1];
    for (int k = 1; k < rows; ++k) {
        // par[1] holds the parameter names, and par[2] holds their type texts, which the store and
        // block functions below use.
        g.at(0, k) = t.par[1][k].str();
        g.at(1, k) = sl.parval[k].str();
    }
    return g;
}

Result<std::vector<uint8_t>> param_bytes(std::string_view type, std::string_view text) {
    std::vector<uint8_t> out;
    // BYTE and INTEGER are parsed the same way and reduced to 16 bits by keep16. BYTE sends only
    // the low byte. For example, 300 is 0x012C: BYTE sends 0x2C, and INTEGER sends 0x2C then 0x01.
    if (type == "BYTE" || type == "INTEGER") {
        auto v = parse_integer_text(text);
        if (!v) return Error{v.error()};
        const uint16_t w = keep16(*v);
        out.push_back(static_cast<uint8_t>(w & 0xFF));
        if (type == "INTEGER") out.push_back(static_cast<uint8_t>(w >> 8));
    } else if (type == "REAL") {
        auto v = parse_number_text(text);
        if (!v) return Error{v.error()};
        uint32_t bits = 0;
        // The float's bit pattern goes into an integer, so the shifts below give low byte first
        // whatever the host's byte order.
        std::memcpy(&bits, &*v, 4);
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
    // Any other type text gives an empty vector as a success, so such a parameter adds nothing to
    // a block.
    return out;
}

std::optional<CellError> store_param_table(const Ttip& t, const TextGrid& g, int rows, Tslot& sl,
                                           std::vector<uint8_t>& block) {
    // rows is bounded by the grid and by the type's parameter count, so grid rows beyond the
    // type's parameters are ignored.
    if (rows > g.rows()) rows = g.rows();
    if (rows > npar_of(t) + 1) rows = npar_of(t) + 1;
    for (int k = 1; k < rows; ++k) {
        const std::string& text = g.at(1, k);
        const std::string& type = t.par[2][k].str();
        if (param_size(type) == 0) {
            sl.parval[k] = text;  // kept, cut to 10, and never sent
            continue;
        }
        // Both the conversion and the kept text are checked before block or parval is touched. A
        // refused cell therefore changes neither, while earlier rows are already appended and
        // stored.
        auto bytes = param_bytes(type, text);
        if (!bytes) return CellError{1, k, bytes.error()};
        auto kept = kept_text(text);
        if (!kept) return CellError{1, k, kept.error()};
        block.insert(block.end(), bytes->begin(), bytes->end());
        sl.parval[k] = *kept;
    }
    return std::nullopt;
}

Result<std::vector<uint8_t>> param_block_from_texts(const Ttip& t, const Tslot& sl) {
    std::vector<uint8_t> block;
    // Parameters are numbered from 1, like the grid rows of fill_param_table; all of the type's
    // parameters go into the block in that order.
    for (int k = 1; k <= npar_of(t); ++k) {
        auto bytes = param_bytes(t.par[2][k].str(), sl.parval[k].str());
        // The first bad text stops the build, and the message names its number and name: text
        // "abc" for a BYTE parameter 2 fails here.
        if (!bytes)
            return Error{"параметр " + std::to_string(k) + " «" + t.par[1][k].str() +
                         "»: " + bytes.error()};
        block.insert(block.end(), bytes->begin(), bytes->end());
    }
    return block;
}

}  // namespace kalvor
