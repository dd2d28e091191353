// SPDX-License-Identifier: GPL-3.0-or-later
#include "calib/clb_slot.h"

#include <algorithm>
#include <cstring>

#include "calib/clb_number.h"
#include "model/codec.h"

namespace kalvor {

std::vector<std::string> clb_channels(const DeviceModel& m, int slot) {
    std::vector<std::string> out;
    // A slot outside 1..kSlots gives an empty list.
    if (slot < 1 || slot > kSlots) return out;
    // The count is capped at kSensors even when the type's nvis is larger.
    const int nvis = std::min<int>(m.types[numtip(m, slot)].nvis, kSensors);
    for (int j = 1; j <= nvis; ++j) out.emplace_back(shown_text(m.slots[slot].sname[j].str()));
    return out;
}

std::string clb_caption(const Tslot& s) {
    return utf8_left("Калибровка: " + s.name.str(), 26);
}

ClbPoints clb_points(const Tslot& s, int sensor) {
    ClbPoints p;
    // Row 1 of clb holds the reference texts and row 2 the code texts; point r sits at index r and
    // the sensor is the last index.
    for (int r = 1; r <= kCalPoints; ++r) {
        p.refs[r - 1] = s.clb[1][r][sensor];
        p.codes[r - 1] = s.clb[2][r][sensor];
    }
    return p;
}

// The exact mirror of clb_points: what it reads back is what was stored here.
void clb_store(Tslot& s, int sensor, const ClbPoints& p) {
    for (int r = 1; r <= kCalPoints; ++r) {
        s.clb[1][r][sensor] = p.refs[r - 1];
        s.clb[2][r][sensor] = p.codes[r - 1];
    }
}

std::array<std::string, 3> clb_coef_texts(const Tslot& s, int sensor) {
    // All three texts are 10 wide; A0 and 1/A1 get 4 decimals, A2*10000 gets 8.
    return {clb_fixed(s.a0[sensor], 10, 4), clb_fixed(s.inv_a1[sensor], 10, 4),
            clb_fixed(s.a2x1e4[sensor], 10, 8)};
}

void clb_transfer(Tslot& s, int sensor, const ClbCoefs& c) {
    s.a0[sensor] = c.a0;
    s.inv_a1[sensor] = c.inv_a1;
    s.a2x1e4[sensor] = c.a2x1e4;
}

std::string clb_db_text(const std::vector<ClbDbEntry>& channels) {
    std::string out;
    for (const ClbDbEntry& ch : channels) {
        out += ";" + std::string(shown_text(ch.ssym)) + "\r\n.db ";
        const float v[3] = {ch.coefs.a0, ch.coefs.inv_a1, ch.coefs.a2x1e4};
        for (int k = 0; k < 3; ++k) {
            uint32_t bits = 0;
            // memcpy takes the float's bytes into an integer; shifting by 8·b then yields the
            // bytes least significant first. For example, 1.0f is 0x3F800000 and gives
            // "0,0,128,63".
            std::memcpy(&bits, &v[k], 4);
            for (int b = 0; b < 4; ++b) {
                // A comma goes before every byte except the very first, so the twelve numbers stay
                // on one line.
                if (k + b > 0) out += ",";
                out += std::to_string((bits >> (8 * b)) & 0xFF);
            }
        }
        out += "\r\n";
    }
    return out;
}

}  // namespace kalvor
