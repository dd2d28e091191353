// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/electrode_setup.h"

#include <algorithm>

namespace kalvor {

// Moves a slot's electrode settings between its stored parameter texts and an ElectrodeForm.
// elec_load reads parval[1..4], flt[1] and flt[3] into the form's two modes, pHi texts and
// filters. elec_enabling derives which controls are active from the two modes. elec_store writes
// everything back, resetting each channel's sensor texts and thresholds through
// write_sensor_defaults before checking its pHi. Channel 1 is sensor 1 and channel 2 is sensor 3;
// mode1 indexes kElecModes1, and mode2 indexes kElecModes2, where 0 is off.
const char* const kElecModes1[3] = {"pH", "ЭСТ", "мВ"};
const char* const kElecModes2[4] = {"Выкл.", "pH", "ЭСТ", "мВ"};

ElectrodeForm elec_load(const Tslot& sl) {
    ElectrodeForm f;
    const auto m1 = int_in(sl.parval[1].str(), 1, 3);
    // The stored mode 1..3 becomes index 0..2; "2" gives 1, and no value from int_in gives -1.
    f.mode1 = m1 ? *m1 - 1 : -1;
    f.phi1 = field_text(sl.parval[2].str(), 2);
    f.flt1 = std::clamp<int>(sl.flt[1], 0, 15);
    // Not an integer: "Выкл."; an integer out of range: no selection.
    if (!int_in(sl.parval[3].str(), -2147483647, 2147483647))
        f.mode2 = 0;
    else if (const auto m2 = int_in(sl.parval[3].str(), 0, 3))
        f.mode2 = *m2;
    else
        f.mode2 = -1;
    f.phi2 = field_text(sl.parval[4].str(), 2);
    f.flt2 = std::clamp<int>(sl.flt[3], 0, 15);
    return f;
}

ElectrodeEnabling elec_enabling(int mode1, int mode2) {
    ElectrodeEnabling e;
    // Edit2 is disabled for mode1 index 2, the spin control for mode2 0 (off), and Edit1 is
    // enabled only for mode2 1 or 2.
    e.edit2 = mode1 != 2;
    e.spin2 = mode2 != 0;
    e.edit1 = mode2 != 0 && mode2 != 3;
    return e;
}

void write_sensor_defaults(Tslot& sl, int sensor, std::string_view mode) {
    const bool mv = mode_mv(mode);
    const bool second = sensor == 3;
    // The names begin with the Cyrillic Е, the designations with the Latin E.
    const char* name = mv ? (second ? "ПАРАМЕТР Е2,мВ" : "ПАРАМЕТР Е,мВ")
                          : (second ? "ПАРАМЕТР pH2" : "ПАРАМЕТР pH");
    const char* sym = mv ? (second ? "E2,мВ" : "E,мВ") : (second ? "pH2" : "pH");
    sl.sname[sensor] = name;
    sl.signame[sensor] = name;
    sl.ssym[sensor] = sym;
    // mV: 0 decimals, thresholds -2000/0/2000; pH: 2 decimals, thresholds -2/0/16.
    sl.dec[sensor] = mv ? 0 : 2;
    sl.por1[sensor] = mv ? -2000.0f : -2.0f;
    sl.por2[sensor] = 0.0f;
    sl.por3[sensor] = mv ? 2000.0f : 16.0f;
}

std::optional<FieldError> elec_store(const ElectrodeForm& f, Tslot& sl) {
    // Index -1 is stored as "0"; otherwise the index goes back to 1..3.
    sl.parval[1] = f.mode1 < 0 ? std::string("0") : std::to_string(f.mode1 + 1);
    write_sensor_defaults(sl, 1, sl.parval[1].str());
    // A pHi outside -2..16 returns here, after parval[1] and sensor 1's defaults are written but
    // before parval[2] and channel 2 are touched.
    if (auto v = checked_number(f.phi1, -2.0f, 16.0f, "pHi канала 1"); !v)
        return FieldError{"Edit2", v.error()};
    sl.parval[2] = f.phi1;
    sl.flt[1] = static_cast<uint8_t>(std::clamp(f.flt1, 0, 15));
    // No selection (a stored mode out of range) is taken as off rather than stored as "-1".
    sl.parval[3] = f.mode2 < 0 ? std::string("0") : std::to_string(f.mode2);
    write_sensor_defaults(sl, 3, sl.parval[3].str());
    if (auto v = checked_number(f.phi2, -2.0f, 16.0f, "pHi канала 2"); !v)
        return FieldError{"Edit1", v.error()};
    sl.parval[4] = f.phi2;
    sl.flt[3] = static_cast<uint8_t>(std::clamp(f.flt2, 0, 15));
    return std::nullopt;
}

}  // namespace kalvor
