// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/known_types.h"

#include "model/default_type.h"

namespace kalvor {

namespace {

// The PM-310 and PM-320 keep the default type's parameter order, which the panels and the
// calibration windows read by position; they have one measuring channel.
Ttip one_channel_model(const char* name, const char* comment) {
    Ttip t = default_type();
    t.name = name;
    t.nsens = 2;
    t.nvis = 2;
    for (int j = 3; j <= kSensors; ++j)
        for (int c = 1; c <= kSensCols; ++c) t.sens[c][j] = "";
    t.par[3][3] = "0";  // channel 2 off
    t.ncom = 1;
    t.com[1] = comment;
    return t;
}

}  // namespace

void make_known_types(DeviceModel& m) {
    for (auto& t : m.types) t = Ttip{};
    m.types[1] = default_type();
    m.types[2] = one_channel_model("PM-310", "pH-метр, один канал");
    m.types[3] = one_channel_model("PM-320", "pH-метр с реле и дозатором, один канал");
    m.ntypes = 3;
}

}  // namespace kalvor
