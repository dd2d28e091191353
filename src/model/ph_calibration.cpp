// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/ph_calibration.h"

#include <cmath>

#include "model/number_text.h"

namespace kalvor {

float ks_of(float inv_a1) {
    // Ks is the slope as a fraction of 58.06, with the sign flipped: an inv_a1 of -58.06 gives a
    // Ks of 1, and -29.03 gives 0.5.
    return -inv_a1 / kSlopeScale;
}

std::optional<float> inv_a1_of(float ks) {
    const float v = -ks * kSlopeScale;
    // A Ks large enough to overflow the float product gives infinity. That case, and a NaN, is
    // refused rather than stored.
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

float corrected_a0(float a0, float reading, float t) {
    // Shifts a0 by the difference between the wanted and the shown temperature: an a0 of 0.5 with
    // a reading of 24.0 that should read 25.0 gives 1.5.
    return a0 - reading + t;
}

PhCalForm phcal_load(const Tslot& sl, std::string_view type_name, ReadingState reading) {
    PhCalForm f;
    // pH is the pH sensor's number, and its temperature sensor pH+1 supplies the temperature field
    // from val. phi and ei index parval for the pHi and Ei texts.
    auto channel = [&](int pH, int phi, int ei) {
        return PhChannel{field_text(sl.parval[phi].str(), 2), field_text(sl.parval[ei].str(), 0),
                         field_number(ks_of(sl.inv_a1[pH]), 2), field_number(sl.val[pH + 1], 1)};
    };
    // Channel 1 uses sensors 1 and 2 with parameters 2 and 17; channel 2 uses sensors 3 and 4 with
    // parameters 4 and 18.
    f.ch[0] = channel(1, 2, 17);
    f.ch[1] = channel(3, 4, 18);
    // Keeps each temperature field as shown, with its reading (val[2] or val[4]) and the slot's
    // state, so phcal_store can tell whether the operator changed it.
    for (int c = 0; c < 2; ++c) f.shown[c] = {f.ch[c].t, sl.val[2 * c + 2], reading};
    // Channel 2 is shown only for a type named PM-330 whose parameter 3 is not the text "0".
    f.panel2 = type_name == "PM-330" && sl.parval[3] != "0";
    // Parameters 1 and 3 give each channel's mode; a channel's fields are enabled only when
    // mode_mv is false for it.
    f.enabled1 = !mode_mv(sl.parval[1].str());
    f.enabled2 = !mode_mv(sl.parval[3].str());
    return f;
}

namespace {

struct ChannelFields {
    int ph_sensor;   // 1 or 3; its temperature is the next sensor
    int phi, ei, t;  // parameter numbers
    const char* controls[4];
    const char* suffix;  // names the channel in messages
};

// Trims blanks at both ends and gives an empty view for an all-blank text, so padding alone never
// counts as a change.
std::string_view blanks_trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Each entry is written into sl as soon as it passes its check, so a later refusal leaves the
// earlier entries stored.
std::optional<FieldError> store_channel(const PhChannel& c, const PhShownReading& shown,
                                        const ChannelFields& n, Tslot& sl) {
    const std::string ch = std::string(" канала ") + n.suffix;
    auto phi = checked_number(c.phi, -2.0f, 16.0f, "pHi" + ch);
    if (!phi) return FieldError{n.controls[0], phi.error()};
    // pHi is kept twice: as parval text with 2 decimals, and as the pH sensor's a0.
    sl.parval[n.phi] = fixed_text(*phi, 2);
    sl.a0[n.ph_sensor] = *phi;
    auto ei = checked_number(c.ei, -2000.0f, 2000.0f, "Ei" + ch);
    if (!ei) return FieldError{n.controls[1], ei.error()};
    sl.parval[n.ei] = fixed_text(*ei, 0);
    auto ks = any_number(c.ks, "Ks" + ch);
    if (!ks) return FieldError{n.controls[2], ks.error()};
    const auto inv = inv_a1_of(*ks);
    if (!inv)
        return FieldError{n.controls[2], "Ks" + ch + ": «" + c.ks + "» слишком велико для прибора"};
    sl.inv_a1[n.ph_sensor] = *inv;
    // Storing a Ks also resets the pH sensor's a2x1e4 to 0.
    sl.a2x1e4[n.ph_sensor] = 0.0f;
    const int ts = n.ph_sensor + 1;
    const std::string tname = "Температура" + ch;
    // The field as it was shown: no correction, and the last typed temperature stays.
    if (blanks_trimmed(c.t) == blanks_trimmed(shown.text)) return std::nullopt;
    auto t = checked_number(c.t, 0.0f, 100.0f, tname);
    if (!t) return FieldError{n.controls[3], t.error()};
    // The typed temperature is validated first, then the state of the shown reading, then whether
    // that reading is a number. parval[t] and a0 change only after all three pass.
    if (shown.state != ReadingState::Live)
        return FieldError{n.controls[3], tname + ": показание прибора не текущее (" +
                                             not_live_text(shown.state) + "), поправка не сделана"};
    if (std::isnan(shown.reading))
        return FieldError{n.controls[3], tname + ": нет текущего показания, поправка невозможна"};
    sl.parval[n.t] = fixed_text(*t, 1);
    sl.a0[ts] = corrected_a0(sl.a0[ts], shown.reading, *t);
    return std::nullopt;
}

}  // namespace

std::optional<FieldError> phcal_store(const PhCalForm& f, Tslot& sl) {
    // The control names follow the field order pHi, Ei, Ks, temperature. Parameters 19 and 20 take
    // each channel's typed temperature.
    static const ChannelFields one{1, 2, 17, 19, {"Edit1", "Edit2", "Edit3", "Edit4"}, "1"};
    static const ChannelFields two{3, 4, 18, 20, {"Edit5", "Edit6", "Edit7", "Edit8"}, "2"};
    if (auto e = store_channel(f.ch[0], f.shown[0], one, sl)) return e;
    // When panel2 is false, channel 2's fields are not stored even if they were edited.
    if (f.panel2)
        if (auto e = store_channel(f.ch[1], f.shown[1], two, sl)) return e;
    return std::nullopt;
}

}  // namespace kalvor
