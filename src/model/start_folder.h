// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the station starts when it is not started in an object's folder (from the desktop
// menu, in the home folder): a folder of the user's own, ready for a first object.
#include <string>

#include "model/device_model.h"
#include "model/result.h"

namespace kalvor {

// True when `dir` holds one of the station's files: program settings, a types file or an
// object file (*.dt).
bool holds_station_files(const std::string& dir);

// The user's own folder: HOME/Kalvor; without a home, XDG_DATA_HOME/kalvor; empty without both.
std::string user_folder(const char* home, const char* xdg_data_home);

// Makes `dir` (with its parents) and writes `types` there as the types file when it has none,
// so that a first object can be created at once. A types file already there is left alone.
Status prepare_user_folder(const std::string& dir, const DeviceModel& types);

}  // namespace kalvor
