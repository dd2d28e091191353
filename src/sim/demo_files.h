// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The demo object and its device types, made by code so that the demo and the tests never
// depend on opaque sample files.
#include <string>

#include "model/device_model.h"
#include "model/result.h"
#include "model/settings_file.h"

namespace kalvor {

constexpr const char* kDemoTypesFile = "pHtip.tp";
constexpr const char* kDemoObjectFile = "demo.dt";
// The demo object's background picture; kalvorctl demo-files and kalvor --make-demo-picture
// draw it.
constexpr const char* kDemoPictureFile = "plant.jpg";

// Types: 1 PM-330 (the default type), 2 PM-310, 3 PM-320, 4 the generic "m-pH4".
void make_demo_types(DeviceModel& m);

// The demo object over those types: one instrument of each, all polled; with more than four
// instruments (at most 15) the types repeat in that order.
void make_demo_object(DeviceModel& m, int instruments = 4);

// The program settings the demo writes: the demo object and types, a graph set up for the
// demo's signals.
ProgramSettings demo_program_settings();

// Writes the types file, the object file and a program settings file naming them into dir;
// the object has `instruments` instruments on a line of speed index `speed` (0..3: 4800 ..
// 115200 baud).
Status write_demo_files(const std::string& dir, int instruments = 4, int speed = 3);

}  // namespace kalvor
