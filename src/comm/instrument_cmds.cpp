// SPDX-License-Identifier: GPL-3.0-or-later
#include "comm/instrument_cmds.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "comm/frame.h"
#include "model/param_table.h"

namespace kalvor {

namespace {
std::string right10(std::string s) {
    // Pads on the left to 10 characters; a longer text is kept whole, so a panel field can grow
    // past 10.
    if (s.size() < 10) s.insert(0, 10 - s.size(), ' ');
    return s;
}

}  // namespace

std::string format_value(float v, int decimals) {
    if (std::isnan(v)) return kNanText;
    if (std::isinf(v)) return right10(v > 0 ? "+Inf" : "-Inf");
    // Negative decimals count as 0, since fixed notation needs a precision of 0 or more.
    if (decimals < 0) decimals = 0;
    char buf[512];
    // Fixed notation with exactly `decimals` digits: 3.14159 with 2 gives "3.14", then "
    // 3.14" after padding.
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::fixed,
                           decimals);
    return right10(std::string(buf, r.ptr));
}

bool panel_has_layout(const DeviceModel& m, int slot) {
    const Model model = model_of(m.comp[slot].type());
    // A generic type is laid out only when the type table knows it; the three models are
    // known by name alone.
    if (model == Model::Generic) return numtip(m, slot) < kNoType;
    return model != Model::None;
}

bool panel_would_show(const DeviceModel& m, int slot) {
    // Slots count from 1 up to obj.kvo; a slot whose poll is not 1 keeps its panel hidden even
    // when it has a layout.
    return slot >= 1 && slot <= m.obj.kvo && m.slots[slot].poll == 1 && panel_has_layout(m, slot);
}

std::vector<uint8_t> archive_request(int address, uint16_t record) {
    std::vector<uint8_t> p;
    put_u16(p, record);
    return build_request(address, kCmdArchiveRead, p, 3);
}

std::vector<uint8_t> erase_request(int address) {
    return build_request(address, kCmdArchiveErase,
                         std::vector<uint8_t>(kEraseConfirm, kEraseConfirm + 5));
}

std::vector<uint8_t> poll_request(int address, int nsens) {
    // The expected length goes out as a single byte: 8 sensors ask for 33.
    return build_request(address, kCmdPoll, {static_cast<uint8_t>(4 * nsens + 1)});
}

void apply_poll_answer(const DeviceModel& m, int slot, const uint8_t* data, bool shown, Tslot& sl,
                       PanelState& panel) {
    const Ttip& t = m.types[numtip(m, slot)];
    // Counts above kSensors are clamped so the 1-based arrays are never indexed past their end.
    const int nsens = t.nsens > kSensors ? kSensors : t.nsens;
    const int nvis = t.nvis > kSensors ? kSensors : t.nvis;
    // Values start after the status byte, 4 bytes each: sensor 3 is read at data + 9. They are
    // stored even when the panel is hidden.
    for (int k = 1; k <= nsens; ++k) sl.val[k] = get_f32(data + 1 + 4 * (k - 1));
    if (!shown) return;
    panel.stale = false;
    const bool alarm = data[0] & 1;
    panel.panel = alarm ? Colour::Red : Colour::Normal;
    const Model model = model_of(m.comp[slot].type());
    if (model == Model::PM310 || model == Model::PM320 || model == Model::PM330) {
        // For the three models, fields 1 and 3 show no decimals when the matching parameter text
        // is "3" and two otherwise; the loop below rewrites fields 1..nvis, so these texts last
        // only in fields above nvis.
        panel.text[1] = format_value(sl.val[1], sl.parval[1] == "3" ? 0 : 2);
        panel.text[2] = format_value(sl.val[2], 1);
        panel.text[3] = format_value(sl.val[3], sl.parval[3] == "3" ? 0 : 2);
        panel.text[4] = format_value(sl.val[4], 1);
    }
    for (int k = 1; k <= nvis; ++k) panel.text[k] = format_value(sl.val[k], sl.dec[k]);
    // In alarm the whole panel is red and the field colours are left as they were.
    if (alarm) return;
    for (int k = 1; k <= kSensors; ++k) {
        // A field showing Nan keeps its previous colour.
        if (panel.text[k] == kNanText) continue;
        const float v = sl.val[k];
        // Fields beyond nvis count as out of range, and NaN is tested on its own because every
        // comparison with NaN is false.
        const bool out = k > nvis || std::isnan(v) || v < sl.por_min[k] || v > sl.por_max[k];
        panel.colour[k] = out ? Colour::Red : Colour::Normal;
    }
}

void make_stale(PanelState& panel) {
    for (int k = 1; k <= kSensors; ++k) {
        panel.text[k].clear();
        panel.colour[k] = Colour::Normal;
    }
    panel.panel = Colour::Normal;
    panel.stale = true;
}

int param_block_size(const Ttip& t) {
    int p = 0;
    // Only the first npar entries count, at most kParams; the type texts in row 2 of par give each
    // entry's wire size.
    for (int k = 1; k <= t.npar && k <= kParams; ++k) p += param_size(t.par[2][k].str());
    return p;
}

int settings_block_size(const Ttip& t) {
    const int nsens = t.nsens > kSensors ? kSensors : t.nsens;
    // Example: 4 sensors and a 6-byte parameter block give 15 + 180 + 6 = 201.
    return 15 + 45 * nsens + param_block_size(t);
}

std::string param_text(std::string_view type, const uint8_t* wire) {
    // BYTE is shown unsigned, INTEGER as a signed 16-bit value, REAL with 4 decimals
    // right-aligned; any other type yields an empty text.
    if (type == "BYTE") return std::to_string(wire[0]);
    if (type == "INTEGER") return std::to_string(get_i16(wire));
    if (type == "REAL") return format_value(get_f32(wire), 4);
    return {};
}

void put_param(std::vector<uint8_t>& out, std::string_view type, std::string_view text) {
    // The windows and kalvorctl check the texts before a write; a text that is still not a
    // number (an object file edited elsewhere) goes out as zero bytes of its width.
    auto bytes = param_bytes(type, text);
    if (bytes)
        out.insert(out.end(), bytes->begin(), bytes->end());
    else
        out.insert(out.end(), static_cast<std::size_t>(param_size(type)), 0);
}

std::vector<uint8_t> encode_param_block(const Ttip& t, const Tslot& sl) {
    std::vector<uint8_t> out;
    for (int k = 1; k <= t.npar && k <= kParams; ++k)
        put_param(out, t.par[2][k].str(), sl.parval[k].str());
    return out;
}

void decode_param_block(const Ttip& t, const uint8_t* data, std::size_t size, std::size_t pos,
                        Tslot& sl) {
    for (int k = 1; k <= t.npar && k <= kParams; ++k) {
        const std::string& type = t.par[2][k].str();
        const std::size_t n = static_cast<std::size_t>(param_size(type));
        // Zero-size types take no bytes and leave their text as it was.
        if (n == 0) continue;
        // At the first parameter that does not fit, decoding stops and the remaining texts keep
        // their old values.
        if (pos + n > size) return;
        sl.parval[k] = param_text(type, data + pos);
        pos += n;
    }
}

std::vector<uint8_t> encode_settings_block(const Ttip& t, const Tslot& sl, int address) {
    const int nsens = t.nsens > kSensors ? kSensors : t.nsens;
    // Byte 0 holds the address and bytes 1..14 the name, then each sensor takes 45 bytes: name 14,
    // symbol 5, dec at 19, six floats at 20..43, flt at 44. Sensor 2 starts at byte 60.
    std::vector<uint8_t> b(15 + 45 * static_cast<std::size_t>(nsens), 0);
    b[0] = static_cast<uint8_t>(address);
    txt2dev(sl.name.str(), 14, b.data(), b.size(), 1);
    for (int k = 1; k <= nsens; ++k) {
        const std::size_t o = 15 + 45 * static_cast<std::size_t>(k - 1);
        txt2dev(sl.sname[k].str(), 14, b.data(), b.size(), o);
        txt2dev(sl.ssym[k].str(), 5, b.data(), b.size(), o + 14);
        b[o + 19] = sl.dec[k];
        const float f[6] = {sl.por1[k], sl.por2[k],   sl.por3[k],
                            sl.a0[k],   sl.inv_a1[k], sl.a2x1e4[k]};
        // The six floats are stored in this order, which decode_settings_block reads back at the
        // same offsets.
        for (int i = 0; i < 6; ++i) std::memcpy(b.data() + o + 20 + 4 * i, &f[i], 4);
        b[o + 44] = sl.flt[k];
    }
    std::vector<uint8_t> p = encode_param_block(t, sl);
    b.insert(b.end(), p.begin(), p.end());
    return b;
}

void decode_settings_block(const Ttip& t, const uint8_t* data, std::size_t size, Tslot& sl) {
    const int nsens = t.nsens > kSensors ? kSensors : t.nsens;
    for (int k = 1; k <= nsens; ++k) {
        const std::size_t o = 15 + 45 * static_cast<std::size_t>(k - 1);
        // A sensor whose 45 bytes are not all present ends the decode, and the parameter block is
        // then not read either.
        if (o + 45 > size) return;
        sl.sname[k] = dev2txt(data, size, o, 14);
        sl.ssym[k] = dev2txt(data, size, o + 14, 5);
        sl.dec[k] = data[o + 19];
        sl.por1[k] = get_f32(data + o + 20);
        sl.por2[k] = get_f32(data + o + 24);
        sl.por3[k] = get_f32(data + o + 28);
        sl.a0[k] = get_f32(data + o + 32);
        sl.inv_a1[k] = get_f32(data + o + 36);
        sl.a2x1e4[k] = get_f32(data + o + 40);
        sl.flt[k] = data[o + 44];
    }
    // The parameter block follows the last sensor, at 15 + 45·nsens.
    decode_param_block(t, data, size, 15 + 45 * static_cast<std::size_t>(nsens), sl);
}

std::vector<uint8_t> config_write_request(int address, const std::vector<uint8_t>& block) {
    std::vector<uint8_t> payload;
    payload.reserve(block.size() + 4);
    // The payload is the block length, the block and its block sum, so build_request's length
    // field becomes D + 6.
    put_u16(payload, static_cast<uint16_t>(block.size()));
    payload.insert(payload.end(), block.begin(), block.end());
    append_block_sum(payload, block.data(), block.size());
    return build_request(address, kCmdConfigWrite, payload);
}

std::vector<uint8_t> param_write_request(int address, const std::vector<uint8_t>& block) {
    std::vector<uint8_t> payload;
    payload.reserve(block.size() + 4);
    // Here the leading length is the block size plus 2, where config_write_request sends the block
    // size alone.
    put_u16(payload, static_cast<uint16_t>(block.size() + 2));
    payload.insert(payload.end(), block.begin(), block.end());
    append_block_sum(payload, block.data(), block.size());
    return build_request(address, kCmdParamWrite, payload);
}

}  // namespace kalvor
