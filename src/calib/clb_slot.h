// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the calibration windows move between a device slot and their tables: the channel
// choices, the calibration points of one sensor, the coefficient texts, the transfer of fitted
// coefficients, and the coefficient text for the clipboard.
#include <array>
#include <string>
#include <vector>

#include "calib/clb_fit.h"
#include "model/device_model.h"

namespace kalvor {

// The channel selector's items: the sensor names sname[1..nvis] of the slot's type.
std::vector<std::string> clb_channels(const DeviceModel& m, int slot);

// Calibration window 1's caption: "Калибровка: " and the slot's name, 26 characters at most.
std::string clb_caption(const Tslot& s);

// The reference and code texts of a sensor's points 1..5 (index 0 is point 1).
struct ClbPoints {
    ClbColumn refs, codes;
};
ClbPoints clb_points(const Tslot& s, int sensor);
// Stores the texts into clb, each cut to 8 characters.
void clb_store(Tslot& s, int sensor, const ClbPoints& p);

// The coefficient table's texts A0, 1/A1, A2*10000 for a sensor's stored coefficients.
std::array<std::string, 3> clb_coef_texts(const Tslot& s, int sensor);

// The coefficients as the instrument keeps them: A0, 1/A1, A2*10000.
struct ClbCoefs {
    float a0 = 0, inv_a1 = 0, a2x1e4 = 0;
};
void clb_transfer(Tslot& s, int sensor, const ClbCoefs& c);

// One channel's coefficients for the clipboard: its designation and coefficients.
struct ClbDbEntry {
    std::string ssym;
    ClbCoefs coefs;
};
// The assembler data lines, each ended by CR LF: ";" and the designation, then ".db " and the
// twelve bytes of A0, 1/A1 and A2*10000 as 4-byte IEEE floats, least significant byte first,
// in decimal, separated by ",".
std::string clb_db_text(const std::vector<ClbDbEntry>& channels);

}  // namespace kalvor
