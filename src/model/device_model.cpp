// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/device_model.h"

#include <charconv>
#include <cmath>

namespace kalvor {

// Parses type-table texts into numbers, matches a slot's composition type name against the type
// records, and copies a type's default sensor and parameter texts into slots. nach_zap runs
// slot_defaults for slots first..N through findtip, so the types and the composition must be
// filled before it is called. Text conversion goes through trim and from_chars, so only '.' works
// as a decimal point and invalid text becomes 0.
const char* const kSensColumnNames[kSensCols] = {
    "Название", "Обозн.", "дроб.",  "ПОР1",   "ПОР2",  "ПОР3",  "А0",   "1/A1",
    "А2*10000", "flt",    "ПОРmin", "ПОРmax", "GRmin", "GRmax", "GRdel"};

// Any other text, including an empty one, gives 0.
int param_size(std::string_view t) {
    if (t == "BYTE") return 1;
    if (t == "INTEGER") return 2;
    if (t == "REAL") return 4;
    return 0;
}

DeviceModel::DeviceModel() {
    // Slots 1..15 are named "1".."15".
    for (int s = 1; s <= kSlots; ++s) slots[s].name = std::to_string(s);
}

int numtip(const DeviceModel& m, int slot) {
    const std::string& t = m.comp[slot].type();
    // numtip searches records 1..16; findtip below stops at 15 and falls back to record 15, whose
    // defaults a slot with an unknown type then receives.
    for (int i = 1; i <= kNoType; ++i)
        if (m.types[i].name == t) return i;
    return kNoType;
}

int findtip(const DeviceModel& m, int slot) {
    const std::string& t = m.comp[slot].type();
    for (int i = 1; i <= kUsedTypes; ++i)
        if (m.types[i].name == t) return i;
    return kUsedTypes;
}

namespace {
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    // from_chars rejects a leading '+', so one is dropped; " +3.5 " becomes "3.5".
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    return s;
}
}  // namespace

float text_to_float(std::string_view text) {
    std::string_view s = trim(text);
    double v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Empty text, partial parses such as "3.5x", out-of-range values, and inf or nan all give 0.
    if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v)) return 0.0f;
    return static_cast<float>(v);
}

int text_to_int(std::string_view text) {
    std::string_view s = trim(text);
    int v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // "12.5" gives 0 because parsing stops at '.'.
    if (ec != std::errc() || p != s.data() + s.size()) return 0;
    return v;
}

void slot_defaults(const Ttip& t, Tslot& sl) {
    for (int j = 1; j <= t.nsens && j <= kSensors; ++j) {
        // Columns 1..15 follow kSensColumnNames' order; column 1 also fills signame. Sensors past
        // nsens are left as they were.
        sl.sname[j] = t.sens[1][j].str();
        sl.ssym[j] = t.sens[2][j].str();
        sl.dec[j] = static_cast<uint8_t>(text_to_int(t.sens[3][j].str()));
        sl.por1[j] = text_to_float(t.sens[4][j].str());
        sl.por2[j] = text_to_float(t.sens[5][j].str());
        sl.por3[j] = text_to_float(t.sens[6][j].str());
        sl.a0[j] = text_to_float(t.sens[7][j].str());
        sl.inv_a1[j] = text_to_float(t.sens[8][j].str());
        sl.a2x1e4[j] = text_to_float(t.sens[9][j].str());
        sl.flt[j] = static_cast<uint8_t>(text_to_int(t.sens[10][j].str()));
        sl.signame[j] = t.sens[1][j].str();
        sl.por_min[j] = text_to_float(t.sens[11][j].str());
        sl.por_max[j] = text_to_float(t.sens[12][j].str());
        sl.gr_min[j] = text_to_float(t.sens[13][j].str());
        sl.gr_max[j] = text_to_float(t.sens[14][j].str());
        sl.gr_del[j] = text_to_float(t.sens[15][j].str());
    }
    // Only row 3 (the values) of the first min(npar, 30) parameters is copied.
    for (int k = 1; k <= t.npar && k <= kParams; ++k) sl.parval[k] = t.par[3][k].str();
}

void nach_zap(DeviceModel& m, int first) {
    // N is the object's device count capped at 15, and a first below 1 starts at slot 1.
    const int n = m.obj.kvo > kSlots ? kSlots : m.obj.kvo;
    if (first < 1) first = 1;
    for (int s = first; s <= n; ++s) {
        Tslot& sl = m.slots[s];
        sl.name = m.comp[s].name();
        slot_defaults(m.types[findtip(m, s)], sl);
    }
}

Model model_of(std::string_view n) {
    if (n == "PM-310") return Model::PM310;
    if (n == "PM-320") return Model::PM320;
    if (n == "PM-330") return Model::PM330;
    // Besides the exact names, any name starting with a Latin 'm' counts as Generic.
    if (!n.empty() && n.front() == 'm') return Model::Generic;
    return Model::None;
}

}  // namespace kalvor
