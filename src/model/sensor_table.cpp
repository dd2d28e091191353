// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/sensor_table.h"

#include "model/codec.h"
#include "model/number_text.h"

namespace kalvor {

const char* const kSensorTableHeaders[kSensorTableCols] = {
    "", "Название", "Обозн.", "дроб.", "ПОР1", "ПОР2", "ПОР3", "А0", "1/A1", "А2*10000", "flt"};

namespace {
// The float fields of columns 4..9.
OneBased<float, kSensors>& float_column(Tslot& sl, int col) {
    // Column 9 and any other column fall through to a2x1e4; store_sensor_table calls this only for
    // columns 4..9.
    switch (col) {
        case 4:
            return sl.por1;
        case 5:
            return sl.por2;
        case 6:
            return sl.por3;
        case 7:
            return sl.a0;
        case 8:
            return sl.inv_a1;
        default:
            return sl.a2x1e4;
    }
}
}  // namespace

int sensor_table_rows(const DeviceModel& m, int slot) {
    // Sensors beyond kSensors are never shown, whatever nsens the type declares.
    const int nsens = m.types[numtip(m, slot)].nsens;
    return (nsens > kSensors ? kSensors : nsens) + 1;
}

TextGrid fill_sensor_table(const Tslot& sl) {
    // All kSensors sensor rows are filled regardless of the type; sensor_table_rows decides how
    // many are shown.
    TextGrid g(kSensorTableCols, kSensors + 1);
    for (int c = 0; c < kSensorTableCols; ++c) g.at(c, 0) = kSensorTableHeaders[c];
    for (int i = 1; i <= kSensors; ++i) {
        // The thresholds show with the sensor's own decimal count. The calibration columns use a
        // fixed 4 or 8 decimals, so small coefficients keep their digits.
        const int d = sl.dec[i];
        g.at(0, i) = std::to_string(i);
        g.at(1, i) = shown_text(sl.sname[i].str());
        g.at(2, i) = shown_text(sl.ssym[i].str());
        g.at(3, i) = std::to_string(sl.dec[i]);
        g.at(4, i) = fixed_text(sl.por1[i], d);
        g.at(5, i) = fixed_text(sl.por2[i], d);
        g.at(6, i) = fixed_text(sl.por3[i], d);
        g.at(7, i) = fixed_text(sl.a0[i], 4);
        g.at(8, i) = fixed_text(sl.inv_a1[i], 4);
        g.at(9, i) = fixed_text(sl.a2x1e4[i], 8);
        g.at(10, i) = std::to_string(sl.flt[i]);
    }
    return g;
}

std::optional<CellError> store_sensor_table(const TextGrid& g, int rows, Tslot& sl) {
    // rows is bounded by the grid and by kSensors+1, so r stays within the one-based sensor
    // arrays.
    if (rows > g.rows()) rows = g.rows();
    if (rows > kSensors + 1) rows = kSensors + 1;
    for (int r = 1; r < rows; ++r) {
        // The name and symbol are stored without checks, before the row's numeric cells, so they
        // stay changed even when a later cell of that row is refused.
        sl.sname[r] = g.at(1, r);
        sl.ssym[r] = g.at(2, r);
        for (int c = 3; c <= 10; ++c) {
            const std::string& text = g.at(c, r);
            // The decimals and flt columns are integers reduced by keep8; columns 4..9 are floats.
            if (c == 3 || c == 10) {
                auto v = parse_integer_text(text);
                if (!v) return CellError{c, r, v.error()};
                (c == 3 ? sl.dec : sl.flt)[r] = keep8(*v);
            } else {
                auto v = parse_number_text(text);
                if (!v) return CellError{c, r, v.error()};
                float_column(sl, c)[r] = *v;
            }
        }
    }
    return std::nullopt;
}

}  // namespace kalvor
