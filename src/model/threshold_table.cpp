// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/threshold_table.h"

#include "model/number_text.h"

namespace kalvor {

// Index c matches grid column c, and columns 2..6 match the cases in column(), so a header and its
// field move together.
const char* const kThresholdTableHeaders[kThresholdTableCols] = {
    "", "Название сигнала", "ПОРmin", "ПОРmax", "GRmin", "GRmax", "Ц.дел."};

namespace {
// The float field of columns 2..6, for a const or a changeable slot.
template <typename Slot>
auto& column(Slot& sl, int col) {
    // Callers pass only 2..6; column 6 is reached through the default branch.
    switch (col) {
        case 2:
            return sl.por_min;
        case 3:
            return sl.por_max;
        case 4:
            return sl.gr_min;
        case 5:
            return sl.gr_max;
        default:
            return sl.gr_del;
    }
}

std::string right10(std::string s) {
    // Text shorter than 10 is padded on the left; longer text is kept whole, not cut.
    if (s.size() < 10) s.insert(0, 10 - s.size(), ' ');
    return s;
}
}  // namespace

int threshold_table_rows(const DeviceModel& m, int slot) {
    const int nvis = m.types[findtip(m, slot)].nvis;
    // One row per visualised signal of the type, capped at kVisual, plus the header row; a type
    // with nvis 0 gives the header alone.
    return (nvis > kVisual ? kVisual : nvis) + 1;
}

TextGrid fill_threshold_table(const Tslot& sl, int rows) {
    // Clamped to 1..kVisual+1 so the signal arrays are read only at indexes 1..kVisual; rows 1
    // means the header only.
    if (rows > kVisual + 1) rows = kVisual + 1;
    if (rows < 1) rows = 1;
    TextGrid g(kThresholdTableCols, rows);
    for (int c = 0; c < kThresholdTableCols; ++c) g.at(c, 0) = kThresholdTableHeaders[c];
    for (int i = 1; i < rows; ++i) {
        g.at(0, i) = std::to_string(i);
        g.at(1, i) = sl.signame[i].str();
        for (int c = 2; c <= 6; ++c) g.at(c, i) = right10(fixed_text(column(sl, c)[i], 4));
    }
    return g;
}

std::optional<CellError> store_threshold_table(const TextGrid& g, int rows, Tslot& sl) {
    // Capped both by the grid and by kVisual+1 so that neither g.at nor the slot's arrays go past
    // their ends.
    if (rows > g.rows()) rows = g.rows();
    if (rows > kVisual + 1) rows = kVisual + 1;
    for (int r = 1; r < rows; ++r) {
        // The name is stored before the row's numbers are parsed, so a row that fails still keeps
        // its new name.
        sl.signame[r] = g.at(1, r);
        for (int c = 2; c <= 6; ++c) {
            auto v = parse_number_text(g.at(c, r));
            // Returns at once: fields assigned earlier in this row and in earlier rows stay
            // changed.
            if (!v) return CellError{c, r, v.error()};
            column(sl, c)[r] = *v;
        }
    }
    return std::nullopt;
}

}  // namespace kalvor
