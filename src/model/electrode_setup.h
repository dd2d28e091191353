// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The electrode set-up of the instrument models: what each measuring channel's electrode
// measures (pH, ion-selective, millivolts), its filter and its isopotential point pHi, and the
// name, designation, decimals and thresholds its sensor gets for that mode. Channel 1 is
// carried by sensor 1, channel 2 by sensor 3 (sensors 2 and 4 are the temperatures).
#include <optional>
#include <string>

#include "model/device_model.h"
#include "model/model_form.h"

namespace kalvor {

// Items of the two mode lists: ComboBox1 is parval[1] - 1, ComboBox2 is parval[3].
extern const char* const kElecModes1[3];  // "pH", "ЭСТ", "мВ"
extern const char* const kElecModes2[4];  // "Выкл.", "pH", "ЭСТ", "мВ"

// The window's values: the mode selections (-1: none), pHi texts and filters 0..15.
struct ElectrodeForm {
    int mode1 = -1;    // ComboBox1
    std::string phi1;  // Edit2
    int flt1 = 0;      // SpinEdit1
    int mode2 = 0;     // ComboBox2
    std::string phi2;  // Edit1
    int flt2 = 0;      // SpinEdit2
    bool operator==(const ElectrodeForm&) const = default;
};

// Load: the form from the slot. pHi shown with 2 decimals; filters clamped to 0..15.
ElectrodeForm elec_load(const Tslot& sl);

struct ElectrodeEnabling {
    bool edit2 = true;  // channel 1 pHi: not in millivolts
    bool edit1 = true;  // channel 2 pHi: channel on and not in millivolts
    bool spin2 = true;  // channel 2 filter: channel on
    bool operator==(const ElectrodeEnabling&) const = default;
};
ElectrodeEnabling elec_enabling(int mode1, int mode2);

// The name, designation, decimals and thresholds of sensor 1 or 3 for the channel's mode.
void write_sensor_defaults(Tslot& sl, int sensor, std::string_view mode);

// Store (OK): modes, defaults, pHi (−2..16, kept as typed, cut to 10) and filters into `sl`.
// Both channels are stored for every model: a hidden channel 2 writes back what was loaded.
// On an error `sl` may hold part of the entries: the caller stores into a copy.
std::optional<FieldError> elec_store(const ElectrodeForm& f, Tslot& sl);

}  // namespace kalvor
