// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The direct electrode characteristics of the instrument models: per pH channel the
// isopotential point pHi, the potential Ei there and the relative slope Ks, and a one-point
// correction of the channel's temperature. Channel 1 is sensors 1 (pH) and 2 (temperature),
// channel 2 sensors 3 and 4.
#include <optional>
#include <string>

#include "model/device_model.h"
#include "model/model_form.h"
#include "model/reading_state.h"

namespace kalvor {

// The slope a Ks of 1 stands for: inv_a1 = -Ks * 58.06.
constexpr float kSlopeScale = 58.06f;
float ks_of(float inv_a1);  // -inv_a1 / 58.06
// inv_a1 of a typed Ks, as a 4-byte float; nothing when it does not fit one.
std::optional<float> inv_a1_of(float ks);

// One channel's fields: pHi, Ei, Ks and the temperature.
struct PhChannel {
    std::string phi, ei, ks, t;
    bool operator==(const PhChannel&) const = default;
};

// What a temperature field showed when the window was loaded: its text, the reading behind
// it, and whether that reading was live. A correction is made against this reading, the one
// the operator compared with a thermometer, and only when it was live.
struct PhShownReading {
    std::string text;
    float reading = 0.0f;
    ReadingState state = ReadingState::NotPolled;
};

struct PhCalForm {
    PhChannel ch[2];
    PhShownReading shown[2];  // the temperature fields as loaded
    bool panel2 = false;      // channel 2 shown: a PM-330 with channel 2 on
    bool enabled1 = true;     // channel 1's pHi, Ei, Ks: not in millivolts
    bool enabled2 = true;     // the same for channel 2
};

// Load: the fields from the slot for a type of that name; `reading` says whether the slot's
// readings are live.
PhCalForm phcal_load(const Tslot& sl, std::string_view type_name, ReadingState reading);

// The new a0 of a temperature sensor whose reading `reading` should read `t`.
float corrected_a0(float a0, float reading, float t);

// Store (OK) channel 1, and channel 2 when shown. Ranges: pHi −2..16, Ei −2000..2000,
// temperature 0..100, Ks any number whose slope fits a float. A temperature field left as it
// was shown makes no correction and keeps the last typed temperature; a changed one corrects
// a0 against the reading it showed, and is refused when that reading was not live or not a
// number. On an error `sl` may hold part of the entries: the caller stores into a copy.
std::optional<FieldError> phcal_store(const PhCalForm& f, Tslot& sl);

}  // namespace kalvor
