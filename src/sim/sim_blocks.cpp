// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/sim_blocks.h"

#include "comm/frame.h"
#include "model/codec.h"

namespace kalvor {

namespace {

// Bytes a parameter takes on the wire by its type text; 0 for any other text, which then sends
// nothing.
int wire_size(std::string_view type) {
    if (type == "BYTE") return 1;
    if (type == "INTEGER") return 2;
    if (type == "REAL") return 4;
    return 0;
}

void put_codes(std::vector<uint8_t>& out, const std::string& text, std::size_t width) {
    // The field is made `width` bytes first, whatever the text's length, and txt2dev fills it from
    // offset `at`.
    const std::size_t at = out.size();
    out.resize(at + width);
    txt2dev(text, width, out.data(), out.size(), at);
}

}  // namespace

int sim_param_size(const Ttip& t) {
    int p = 0;
    // Capped at both npar and kParams. The demo's generic type gives 1 + 2 + 4 + 4 + 1 = 12.
    for (int j = 1; j <= t.npar && j <= kParams; ++j) p += wire_size(t.par[2][j].str());
    return p;
}

int sim_settings_size(const Ttip& t) {
    // For the generic type: 15 + 45·3 + 12 = 162 bytes.
    return kSimSettingsHead + kSimSensorRecord * t.nsens + sim_param_size(t);
}

std::vector<uint8_t> sim_param_block(const Ttip& t, const Tslot& sl) {
    std::vector<uint8_t> out;
    // Values go in the type's parameter order, so their offsets follow from the sizes before them.
    for (int j = 1; j <= t.npar && j <= kParams; ++j) {
        const std::string& type = t.par[2][j].str();
        const std::string& text = sl.parval[j].str();
        switch (wire_size(type)) {
            case 1:
                // Only the low bits are kept: a BYTE text of 300 goes out as 300 & 0xFF = 44.
                out.push_back(static_cast<uint8_t>(text_to_int(text) & 0xFF));
                break;
            case 2:
                put_u16(out, static_cast<uint16_t>(text_to_int(text) & 0xFFFF));
                break;
            case 4:
                put_f32(out, text_to_float(text));
                break;
            default:
                break;
        }
    }
    return out;
}

std::vector<uint8_t> sim_settings_block(const Ttip& t, const Tslot& sl, int address) {
    std::vector<uint8_t> out;
    // The address is cut to one byte.
    out.push_back(static_cast<uint8_t>(address));
    put_codes(out, sl.name.str(), 14);
    // Each sensor record is 14 + 5 + 1 + 6·4 + 1 = 45 bytes, kSimSensorRecord.
    for (int k = 1; k <= t.nsens && k <= kSensors; ++k) {
        put_codes(out, sl.sname[k].str(), 14);
        put_codes(out, sl.ssym[k].str(), 5);
        out.push_back(sl.dec[k]);
        for (float v : {sl.por1[k], sl.por2[k], sl.por3[k], sl.a0[k], sl.inv_a1[k], sl.a2x1e4[k]})
            put_f32(out, v);
        out.push_back(sl.flt[k]);
    }
    std::vector<uint8_t> p = sim_param_block(t, sl);
    out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<uint8_t> sim_record_bytes(uint16_t number, const SimRecord& r) {
    std::vector<uint8_t> out;
    // Number 2, year 1, minutes 3, then 4 per value; the 2-byte sum makes 4·n + 8.
    put_u16(out, number);
    out.push_back(r.stamp.year);
    put_u24(out, r.stamp.minutes);
    for (float v : r.values) put_f32(out, v);
    // The sum starts past the two record-number bytes, so it covers year through values only.
    append_block_sum(out, out.data() + 2, out.size() - 2);
    return out;
}

std::vector<uint8_t> sim_detect_data(int address, const std::string& name,
                                     const std::string& type_name) {
    // Bytes: address, 0, 14 name codes, 0, then the type name and its closing 0.
    std::vector<uint8_t> out{static_cast<uint8_t>(address), 0};
    put_codes(out, name, 14);
    out.push_back(0);
    const std::string raw = utf8_to_cp1251(type_name);
    out.insert(out.end(), raw.begin(), raw.end());
    out.push_back(0);
    return out;
}

InstStamp stamp_add(InstStamp s, int64_t minutes) {
    int y = s.year;
    int64_t m = static_cast<int64_t>(s.minutes) + minutes;
    while (m < 0) {
        // One year back, 0 wrapping to 99. Year 0 at minute 10 moved back 20 becomes year 99 at
        // inst_year_minutes(99) - 10.
        y = (y + 99) % 100;
        m += inst_year_minutes(y);
    }
    // Each full year of minutes carries into the next year, 99 wrapping to 0.
    while (m >= inst_year_minutes(y)) {
        m -= inst_year_minutes(y);
        y = (y + 1) % 100;
    }
    return InstStamp{static_cast<uint8_t>(y), static_cast<uint32_t>(m)};
}

}  // namespace kalvor
