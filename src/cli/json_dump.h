// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// JSON pictures of the configuration files' contents, for kalvorctl.
#include <nlohmann/json.hpp>

#include "model/device_model.h"
#include "model/settings_file.h"

namespace kalvor::cli {

nlohmann::json types_json(const DeviceModel& m);
nlohmann::json object_json(const DeviceModel& m);
// One slot: name, type, panel offsets, sensor settings, calibration table, parameters.
nlohmann::json slot_json(const DeviceModel& m, int slot);
nlohmann::json settings_json(const ProgramSettings& s);
// A float as the shortest decimal that reads back to the same bits; NaN and infinities as text.
nlohmann::json float_json(float f);

}  // namespace kalvor::cli
